// The personal-number finder: its checksums and the finds of lines as a page prints them.
#include <gtest/gtest.h>

#include "forms/pii_checks.h"
#include "forms/pii_find.h"

namespace oz::test {
namespace {

using forms::PiiFind;

// Lines as a page gives them: words split on spaces, 5 pt per byte, 12 pt per line.
std::vector<PageLine> lines_of(const std::vector<std::string>& texts) {
  // Each word keeps its byte range in the line and a box worked out from it. In the second line, a
  // word at bytes 5 to 9 gets x 25 to 45 and y 12 to 22. Offsets count bytes, so an en dash, three
  // bytes in UTF-8, is 15 pt wide.
  std::vector<PageLine> out;
  for (size_t row = 0; row < texts.size(); ++row) {
    PageLine line{texts[row], {}};
    size_t at = 0;
    while (at < line.text.size()) {
      size_t end = line.text.find(' ', at);
      // The last word has no space after it and ends with the text.
      if (end == std::string::npos) end = line.text.size();
      double top = 12.0 * double(row);
      line.words.push_back({at, end, {5.0 * double(at), top, 5.0 * double(end), top + 10}});
      at = end + 1;
    }
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<PiiFind> finds_in(const std::vector<std::string>& texts, const Record& details = Record::object()) {
  // Follows the chain of a real scan for page 0: the details become patterns, the lines give raw
  // finds, and keep_best drops the ones that a better find covers. Expected results are therefore
  // what a person would be shown.
  return forms::keep_best(forms::find_in_lines(0, lines_of(texts), forms::own_details(details)));
}

std::string kinds(const std::vector<PiiFind>& finds) {
  std::string out;
  // Joins finds in the order given, so a wrong order fails as well as a wrong text. No finds give
  // "".
  for (const PiiFind& f : finds) out += (out.empty() ? "" : ",") + f.kind + "=" + f.text;
  return out;
}

TEST(PiiChecksTest, ChecksumsRefuseChangedDigitsAndRepdigits) {
  struct Case {
    // The checkers share one signature, so a single table can run them all by pointer.
    bool (*test)(std::string_view);
    const char* text;
    bool ok;
  } cases[] = {
      {forms::luhn_ok, "4111 1111 1111 1111", true},
      {forms::luhn_ok, "4111 1111 1111 1112", false},
      {forms::luhn_ok, "0000000000000", false},
      {forms::luhn_ok, "0000000000000000000", false},
      {forms::luhn_ok, "\u0664\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661", true},
      {forms::nhs_ok, "943 476 5919", true},
      {forms::nhs_ok, "943 476 5918", false},
      {forms::nhs_ok, "4444444444", false},
      {forms::nhs_ok, "0000000000", false},
      {forms::iban_ok, "GB82 WEST 1234 5698 7654 32", true},
      {forms::iban_ok, "GB82WEST12345698765432", true},
      {forms::iban_ok, "GB82 WEST 1234 5698 7654 33", false},
      {forms::iban_ok, "GB82 WEST", false},
      {forms::ssn_ok, "078-05-1120", true},
      {forms::ssn_ok, "000-05-1120", false},
      {forms::ssn_ok, "666-05-1120", false},
      {forms::ssn_ok, "912-05-1120", false},
      {forms::ssn_ok, "078-00-1120", false},
      {forms::ssn_ok, "078-05-0000", false},
  };
  // Repeated digits need a refusal of their own because the sums accept them. All zeros add up to
  // 0, which Luhn passes. For 4444444444 the weighted NHS sum is 4 × 54 = 216, the remainder by 11
  // is 7, and 11 − 7 = 4 matches the last digit.
  for (const Case& c : cases) EXPECT_EQ(c.test(c.text), c.ok) << c.text;
}

TEST(PiiFindTest, PatternsNeedTheirChecksAndTheirWords) {
  struct Case {
    // Several strings make several lines, for numbers broken at a line end. Such a number is
    // expected twice with the same joined text, one find per line, so that both parts can be
    // removed.
    std::vector<std::string> lines;
    const char* found;  // kind=text, comma-separated
  } cases[] = {
      {{"IBAN GB82 WEST 1234 5698 7654 32"}, "iban=GB82 WEST 1234 5698 7654 32"},
      {{"iban gb82 west 1234 5698 7654 32"}, "iban=gb82 west 1234 5698 7654 32"},
      {{"iban gb82 west 1234 5698 7654 33"}, ""},
      {{"NI AB 12 34 56 C"}, "ni_number=AB 12 34 56 C"},
      {{"NI GB 12 34 56 C"}, ""},
      {{"Card 4111 1111 1111 1111"}, "card=4111 1111 1111 1111"},
      {{"Card 4111 1111 1111 1112"}, ""},
      {{"Card 0000 0000 0000 0000"}, ""},
      {{"Account 12345678"}, "account=12345678"},
      {{"Order 12345678"}, ""},
      {{"Sort code 12-03-45"}, "sort_code=12-03-45"},
      {{"Match 12-03-45"}, ""},
      {{"SSN 078-05-1120"}, "ssn=078-05-1120"},
      {{"SSN 666-05-1120"}, ""},
      {{"Write to jo.smith+x@mail.example.org now"}, "email=jo.smith+x@mail.example.org"},
      {{"Born 12 March 1980"}, "birth_date=12 March 1980"},
      {{"Held 12 March 1980"}, ""},
      {{"NHS \u0669\u0664\u0663 \u0664\u0667\u0666 \u0665\u0669\u0661\u0669"}, "nhs_number=\u0669\u0664\u0663 \u0664\u0667\u0666 \u0665\u0669\u0661\u0669"},
      {{"Call +44 20 7946 0958 today"}, "phone=+44 20 7946 0958"},
      {{"Tel. +48 22 123 45 67"}, "phone=+48 22 123 45 67"},
      {{"Phone (020) 7946 0958"}, "phone=(020) 7946 0958"},
      {{"Order 12020 7946 0958"}, ""},
      {{"Tracking 1Z0207946095812"}, ""},
      {{"Serial SN02079460958X"}, ""},
      {{"Order 19434765919"}, ""},
      {{"NHS 943 476 5919"}, "nhs_number=943 476 5919"},
      {{"\\def\\dotsspace@1.5mu"}, ""},
      {{"Mail jo@example.co.uk"}, "email=jo@example.co.uk"},
      {{"IBAN GB82 WEST 1234", "5698 7654 32 paid"}, "iban=GB82 WEST 1234 5698 7654 32,iban=GB82 WEST 1234 5698 7654 32"},
      {{"NHS number 943 476", "5919 on file"}, "nhs_number=943 476 5919,nhs_number=943 476 5919"},
      {{"IBAN GB82 WEST 1234", "5698 7654 33 paid"}, ""},
      {{"Date of birth 31/12/1980"}, "yours=31/12/1980"},
      {{"Signed 1980-12-31"}, "yours=1980-12-31"},
  };
  // The date is stored in ISO form but must be found as 31/12/1980 too. It applies to all rows,
  // and 12 March 1980 differs from it, so that date needs the word "Born" to be reported.
  Record details{{"date_of_birth", "1980-12-31"}};
  // Rows come in pairs where one thing changes: a check digit (1111 and 1112), or the word in
  // front ("Account" and "Order"). Eight bare digits are too common to report without such a word.
  for (const Case& c : cases) EXPECT_EQ(kinds(finds_in(c.lines, details)), c.found) << c.lines[0];
}

TEST(PiiFindTest, NumbersAreReadWhateverSignsSplitTheirGroups) {
  struct Case {
    // The \x15 literals are split because the digits after the escape would be read as part of it.
    // That row comes back with hyphens, so a find's text can differ from the bytes of its line.
    const char* line;
    const char* found;
  } cases[] = {
      {"Card 4111.1111.1111.1111", "card=4111.1111.1111.1111"},
      {"Card 4111\u20131111\u20131111\u20131111", "card=4111\u20131111\u20131111\u20131111"},
      {"Card 4111/1111/1111/1111", "card=4111/1111/1111/1111"},
      {"Card 4111\u00a01111\u00a01111\u00a01111", "card=4111\u00a01111\u00a01111\u00a01111"},
      {"Card 4111-1111 1111-1111", "card=4111-1111 1111-1111"},
      {"Card 4111\x15" "1111\x15" "1111\x15" "1111", "card=4111-1111-1111-1111"},
      {"Card 4111.1111/1111.1111", ""},
      {"OID 1.2.840.113549.1.1.11", ""},
      {"IBAN GB82-WEST-1234-5698-7654-32", "iban=GB82-WEST-1234-5698-7654-32"},
      {"IBAN GB82.WEST.1234.5698.7654.32", "iban=GB82.WEST.1234.5698.7654.32"},
      {"IBAN Gb82 West 1234 5698 7654 32", "iban=Gb82 West 1234 5698 7654 32"},
      {"NI AB-12-34-56-C", "ni_number=AB-12-34-56-C"},
      {"NI AB.12.34.56.C", "ni_number=AB.12.34.56.C"},
      {"NI AB\u201312\u201334\u201356\u2013C", "ni_number=AB\u201312\u201334\u201356\u2013C"},
      {"NHS 943-476-5919", "nhs_number=943-476-5919"},
      {"NHS 943.476.5919", "nhs_number=943.476.5919"},
      {"NHS 943/476/5919", "nhs_number=943/476/5919"},
      {"NHS 943-476-5918", ""},
      {"Sort code 12.03.45", "sort_code=12.03.45"},
      {"Sort code 12\u201303\u201345", "sort_code=12\u201303\u201345"},
      {"Sort code 12-03.45", ""},
      {"SSN 078\u201305\u20131120", "ssn=078\u201305\u20131120"},
  };
  // Hyphens and spaces may mix within a card, but a dot with a slash may not, nor a hyphen with a
  // dot in a sort code. This keeps unrelated runs of figures from being joined into a number.
  for (const Case& c : cases) EXPECT_EQ(kinds(finds_in({c.line})), c.found) << c.line;
}

// A number the sentence goes on after: read whole, its checksum choosing where it ends, and
// the longer valid reading wins over a card or phone reading of some of its digits.
TEST(PiiFindTest, NumbersAreReadWholeWhereTheSentenceGoesOn) {
  struct Case {
    // In "BE68 5390 0754 7034 1234 paid" the extra group could belong to a longer IBAN, but the
    // checksum holds after 7034, so the find ends there. The card rows have stray digits after and
    // before the number for the same reason.
    const char* line;
    const char* found;
  } cases[] = {
      {"Konto NO93 8601 1117 947 takk", "iban=NO93 8601 1117 947"},
      {"x BE68 5390 0754 7034 and more", "iban=BE68 5390 0754 7034"},
      {"account BE68539007547034 and more", "iban=BE68539007547034"},
      {"PAY BE68 5390 0754 7034 NOW", "iban=BE68 5390 0754 7034"},
      {"BE68 5390 0754 7034 1234 paid", "iban=BE68 5390 0754 7034"},
      {"Rek NL91 ABNA 0417 1643 00 graag", "iban=NL91 ABNA 0417 1643 00"},
      {"Konto AT61 1904 3002 3457 3201 bitte.", "iban=AT61 1904 3002 3457 3201"},
      {"Konto DE89 3704 0044 0532 0130 00 bitte", "iban=DE89 3704 0044 0532 0130 00"},
      {"Mi cuenta ES91 2100 0418 4502 0005 1332 para pagos.", "iban=ES91 2100 0418 4502 0005 1332"},
      {"Compte FR14 2004 1010 0505 0001 3M02 606 merci", "iban=FR14 2004 1010 0505 0001 3M02 606"},
      {"Konto PL61 1090 1014 0000 0712 1981 2874 prosze.", "iban=PL61 1090 1014 0000 0712 1981 2874"},
      {"IBAN MT84 MALT 0110 0001 2345 MTLC AST0 01S ok", "iban=MT84 MALT 0110 0001 2345 MTLC AST0 01S"},
      {"Card 4111 1111 1111 1111 expires 12/29", "card=4111 1111 1111 1111"},
      {"Card 4111 1111 1111 1111 12 x", "card=4111 1111 1111 1111"},
      {"Ref 12 4111 1111 1111 1111", "card=4111 1111 1111 1111"},
      {"Call +44 20 7946 0958 or later", "phone=+44 20 7946 0958"},
      {"Order 0207 9460 9581 2345 6", ""},
      {"NI AB 12 34 56 C then", "ni_number=AB 12 34 56 C"},
      {"NHS 943 476 5919 2 copies", "nhs_number=943 476 5919"},
      {"x BE68 5390 0754 7035 and more", ""},
  };
  // The last row differs from a valid one in its final digit and must give nothing, not a shorter
  // reading or a phone number made from its digits.
  for (const Case& c : cases) EXPECT_EQ(kinds(finds_in({c.line})), c.found) << c.line;
}

TEST(PiiFindTest, SurerFindsHideTheOnesInsideThem) {
  // The card's digits also read as a phone number; the surer card is kept alone.
  auto finds = finds_in({"Card 0207 9460 0000 0005"});
  // ASSERT because the next lines index the list; a phone find beside the card would make it two.
  ASSERT_EQ(finds.size(), 1u);
  EXPECT_EQ(finds[0].kind, "card");
  EXPECT_DOUBLE_EQ(finds[0].conf, 0.9);
  // Finds come back by top, then left; the rectangle spans the words matched.
  auto two = finds_in({"Phone 020 7946 0018", "Postcode SW1A 1AA"});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].kind, "phone");
  // The number starts at byte 6 of its line and ends at byte 19, so at 5 pt per byte the box runs
  // from 30 to 95, without the word "Phone".
  EXPECT_EQ(two[0].rect, (Rect{30, 0, 95, 10}));
  EXPECT_EQ(two[1].kind, "postcode");
  EXPECT_LT(two[0].rect.y0, two[1].rect.y0);
}

TEST(PiiFindTest, OwnDetailsAreWholeLiteralWords) {
  // Each value tests a rule: a first name of two letters, a surname that also begins a longer
  // word, and two values with signs that mean something in a regular expression.
  Record details = {{"first_name", "Al"}, {"last_name", "Smith"}, {"email", "a.b+c@x.org"}, {"postcode", "(Q)"}};
  auto own = forms::own_details(details);
  ASSERT_EQ(own.size(), 4u);  // full name, surname, e-mail and the odd postcode; "Al" is too short
  EXPECT_EQ(own[0].value, "Al Smith");
  EXPECT_EQ(own[1].label, "Your surname");
  // "AL SMITH" is reported once, as the surname inside it is covered by the full name. "Smithson"
  // isn't touched, because a detail must end where the word ends.
  EXPECT_EQ(kinds(finds_in({"Dear AL SMITH, Smithson and smith"}, details)),
            "yours=AL SMITH,yours=smith");
  // Signs in a value are literal: "(Q)" is no group, "." is no wildcard.
  EXPECT_EQ(kinds(finds_in({"see (Q) and aXb+c@x.org"}, details)), "yours=(Q),email=aXb+c@x.org");
  // A one-word full name is looked for only as the name itself.
  auto single = forms::own_details({{"first_name", "Madonna"}});
  ASSERT_EQ(single.size(), 1u);
  // With no surname the full name would equal the first name. Keeping one entry avoids reporting
  // the same word under two labels.
  EXPECT_EQ(single[0].key, "first_name");
}

}  // namespace
}  // namespace oz::test

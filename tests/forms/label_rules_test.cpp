// The label rules, dates and values: tables of labels as forms print them.
#include <clocale>
#include <cstdlib>

#include "forms/fill_values.h"
#include "forms/label_rules.h"
#include "tests/forms/forms_fixture.h"

namespace oz::test {
namespace {

// Runs tables of printed labels, ISO dates and sample details through the label matcher, the date
// formatter and the value filler, and compares the results with exact strings. Dates depend on
// LANG, so the tests that set it share a fixture that notes it beforehand and puts it back
// afterwards. The last test also fixes today's date for the whole process and takes it away at its
// end.
TEST(LabelRulesTest, LabelsTakeTheFirstRuleThatFits) {
  struct Case {
    const char* label;
    const char* key;  // "" for none
  } cases[] = {
      {"Surname", "last_name"},
      {"Name of applicant", "full_name"},
      {"Policy number", ""},
      {"Signature of applicant", ""},
      {"Name (for office use)", ""},
      {"Mobile phone", "mobile"},
      {"Address line 2", "address_line2"},
      {"Address", "address"},
      {"E-mail", "email"},
      {"Email:", "email"},
      {"Prénom", ""},
      {"Date of birth (dd/mm/yyyy)", "date_of_birth"},
      {"National Insurance No.", "ni_number"},
      {"Title", "title"},
      {"Job title", "job_title"},
      {"Date", "today"},
      {"Employer's name", "employer"},
      {"Post code", "postcode"},
      {"  ", ""},
      {"Téléphone", ""},  // \b holds around letters of every script: no "phone" inside it
      {"phoneé", ""},
  };
  for (const Case& c : cases) {
    auto key = forms::match_label(c.label);
    EXPECT_EQ(key.value_or(""), c.key) << c.label;
  }
  // Field names inside a form hold no spaces, so they are split into words first and then go
  // through the same label rules.
  EXPECT_EQ(forms::match_label(forms::name_as_words("firstName")).value_or(""), "first_name");
  EXPECT_EQ(forms::match_label(forms::name_as_words("post_code")).value_or(""), "postcode");
  // Case, brackets, dashes, star and colon go and runs of spaces become one, so the rules meet a
  // single spelling.
  EXPECT_EQ(forms::normal_form(" Date  (YYYY–MM–DD)*: "), "date yyyy mm dd");
}

class DateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is copied because a later setenv may make the pointer from getenv invalid. had_
    // tells an unset LANG from an empty one, so TearDown can unset it again.
    const char* lang = std::getenv("LANG");
    saved_ = lang ? lang : "";
    had_ = lang != nullptr;
  }
  void TearDown() override {
    if (had_)
      setenv("LANG", saved_.c_str(), 1);
    else
      unsetenv("LANG");
  }
  std::string saved_;
  bool had_ = false;
};

TEST_F(DateTest, DatesAsTheBoxWantsThem) {
  struct Case {
    const char* lang;
    const char* label;
    // 0 means no limit. At 8 the separators go (31121980), at 6 or 7 the year shrinks to two
    // digits (311280), and at 5 no form fits, so the result is empty.
    int maxlen;
    const char* want;
  } cases[] = {
      {"en_GB.UTF-8", "Date of birth", 8, "31121980"},
      {"en_US.UTF-8", "Date of birth", 8, "12311980"},
      {"en_GB.UTF-8", "Date of birth", 6, "311280"},
      {"en_US.UTF-8", "Date of birth", 7, "123180"},
      {"en_GB.UTF-8", "Date of birth", 5, ""},
      {"en_GB.UTF-8", "Date (MM/DD/YYYY)", 0, "12/31/1980"},
      {"en_GB.UTF-8", "Date (YYYY-MM-DD)", 0, "1980-12-31"},
      {"en_GB.UTF-8", "Date", 0, "31/12/1980"},
      {"en_US.UTF-8", "Date", 0, "12/31/1980"},
      {"en_GB.UTF-8", "Born (mm dd yyyy)", 0, "12/31/1980"},
      {"en_GB.UTF-8", "Commencement date dd/mm/yyyy", 0, "31/12/1980"},
      {"en_GB.UTF-8", "Immigrant's date of birth dd/mm/yyyy", 0, "31/12/1980"},
      {"en_GB.UTF-8", "Address", 0, "31/12/1980"},
      {"en_US.UTF-8", "Date of birth (DD/MM/YYYY)", 0, "31/12/1980"},
      {"en_US.UTF-8", "Geburtsdatum dd.mm.yyyy", 0, "31.12.1980"},
      {"en_US.UTF-8", "Date (DDMMYYYY)", 8, "31121980"},
      {"en_US.UTF-8", "Date of birth", 8, "12311980"},
      {"en_US.UTF-8", "Date (DD MM YYYY)", 8, "31121980"},
  };
  for (const Case& c : cases) {
    // LANG is set per row because the day and month order follows it at the time of the call. A
    // pattern in the label wins over it, while the "mm" inside "Commencement" or "Immigrant's"
    // must not count as one.
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(forms::format_date("1980-12-31", c.label, c.maxlen), c.want) << c.label << " " << c.maxlen << " " << c.lang;
  }
  setenv("LANG", "en_US.UTF-8", 1);
  // Ten characters come back although the limit is 8: text that isn't an ISO date is passed
  // through, not fitted.
  EXPECT_EQ(forms::format_date("31/12/1980", "Date", 8), "31/12/1980") << "not an ISO date: unchanged";
  EXPECT_EQ(forms::format_date("", "Date", 8), "");
}

TEST_F(DateTest, ValuesForEveryKindOfDetail) {
  setenv("LANG", "en_GB.UTF-8", 1);
  forms::set_today([] { return std::string("2026-03-04"); });
  // Blank and space-padded values are mixed in on purpose: joined names and addresses must skip
  // them without leaving double spaces or empty commas.
  Record details{{"first_name", " Ann "}, {"middle_name", ""},      {"last_name", "Lee"},
                 {"address_line1", "1 Hill St"}, {"address_line2", " "}, {"town", "Leeds"},
                 {"county", ""},         {"postcode", "LS1 1AA"}, {"ni_number", "ab 12 34 56 c"},
                 {"date_of_birth", "1980-12-31"}, {"employer", "  Acme Ltd  "}, {"email", std::string(40, 'e')},
                 {"phone", "020 7946 0958"},     {"mobile", "+44 (0)7700 900 123"}};
  struct Case {
    const char* key;
    const char* label;
    // "020 7946 0958" has 13 characters and 11 without spaces, so it fits 11, but at 10 it gives
    // nothing rather than a cut number. The e-mail is cut to the limit instead.
    int maxlen;
    std::string want;
  } cases[] = {
      {"full_name", "Full name", 0, "Ann Lee"},
      {"address", "Address", 0, "1 Hill St, Leeds, LS1 1AA"},
      {"today", "Date", 0, "04/03/2026"},
      {"today", "Date", 8, "04032026"},
      {"date_of_birth", "DOB", 0, "31/12/1980"},
      {"ni_number", "NI number", 0, "AB123456C"},
      {"employer", "Employer", 0, "Acme Ltd"},
      {"email", "Email", 10, std::string(10, 'e')},
      {"phone", "Phone", 0, "020 7946 0958"},
      {"phone", "Phone", 11, "02079460958"},
      {"phone", "Phone", 10, ""},
      {"mobile", "Mobile", 16, "+4407700900123"},
      {"postcode", "Postcode", 6, "LS11AA"},
      {"county", "County", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(forms::value_for(c.key, details, c.label, c.maxlen), c.want) << c.key;
  forms::set_today({});
}

}  // namespace
}  // namespace oz::test

// The letter card: reading the AI's answer, checking its values against the pages, and the
// calendar file, read back by another iCalendar reader.
#include <gtest/gtest.h>

#include <regex>

#include "ai/card/calendar.h"
#include "ai/card/letter_card.h"
#include "base/errors.h"
#include "base/files.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"

namespace oz::ai::card {
namespace {

// Blanks, a sentence and a code fence around the object are tolerated. A valid JSON array is still
// refused, since a card has to be an object.
TEST(LetterCard, ParsesAnObjectWrappedInWords) {
  EXPECT_EQ(parse(" {\"a\": 1} ")["a"], 1);
  EXPECT_EQ(parse("Here is the card:\n```json\n{\"from\": {\"text\": \"Bank\"}}\n```\nHope it helps.")["from"]["text"], "Bank");
  EXPECT_THROW(parse("no card here"), ValueError);
  EXPECT_THROW(parse("[1, 2]"), ValueError);
  EXPECT_THROW(parse("{broken"), ValueError);
}

TEST(LetterCard, ComparableWordsAndDates) {
  // A comma is dropped when exactly three digits follow, so 12,345 becomes 12345 while 1,2345
  // falls apart into two numbers. A dot stays between digits and goes at a word's end: "1.5."
  // gives "1.5".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"€3,210.55 due", "€3210.55 due"},
      {"1,2345 and 12,345", "1 2345 and 12345"},
      {"Ref: AB-12-34.", "ref ab 12 34"},
      {"\uFF21\uFF22\uFF23 STRASSE", "abc strasse"},  // full-width letters fold by NFKC
      {"Total 1.5. End", "total 1.5 end"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(words(in), out) << in;
  // The forms are the ways a letter may print the date. Numbers are read day first, so 01/03/2026
  // is 1 March.
  auto forms = date_forms("2026-03-01");
  for (const char* f : {"1 March 2026", "1st Mar 2026", "01/03/2026", "1.3.2026", "2026-03-01"})
    EXPECT_NE(std::find(forms.begin(), forms.end(), f), forms.end()) << f;
  EXPECT_TRUE(date_forms("2026-02-30").empty());
  // The whole string has to be a date. A valid beginning with something after it yields no forms.
  EXPECT_TRUE(date_forms("2026-03-01\r\nX").empty());
}

TEST(LetterCard, ChecksValuesAgainstThePages) {
  std::vector<std::string> texts = {"Dear customer, please pay by 1st Mar 2026.",
                                    "Amount due: EUR 3210.55. Your reference AB 1234 5678.", ""};
  // The third page has no text but isn't marked as a picture either, so it doesn't make a missing
  // value uncertain. The scanned case further down changes just this flag.
  std::vector<bool> pictures = {false, false, false};
  // Pages count from 1 in the answer. It mixes good fields with a repeated ask, a wrong page, an
  // empty label, a repeated reference and fields of the wrong type.
  Record answer = Record::parse(R"({
    "from": {"text": "  City   Water ", "page": 1},
    "asks": [{"text": "Pay"}, {"text": "Pay"}, {"text": "Call"}, {"text": "Write"}, {"text": "Sign"}, {"text": "Send"}],
    "amount": {"text": "3,210.55", "page": 1},
    "deadline": {"date": "2026-03-01", "text": "", "page": 1},
    "references": [{"label": "", "value": "AB-1234-5678", "page": 3}, {"value": "ZZ-9"}, {"value": "AB-1234-5678"}],
    "contact": "not an object", "next_step": {"text": 12, "page": "two"}
  })");
  Record card = normalise(answer, texts, pictures);
  EXPECT_EQ(card["from"], (Record{{"text", "City Water"}, {"page", 1}}));
  // Six asks hold five different ones, and the list is then cut at MAX_ASKS.
  ASSERT_EQ(card["asks"].size(), MAX_ASKS);
  EXPECT_EQ(card["asks"][1]["text"], "Call") << "the same ask twice is kept once";
  EXPECT_EQ(card["amount"]["page"], 2) << "moved to the page it is printed on";
  // The comparison ignores the thousands separator, so 3,210.55 matches the printed 3210.55.
  EXPECT_EQ(card["amount"]["found"], true);
  // The answer left this text empty, so it is written from the date. The page prints "1st Mar
  // 2026", which is another form of the same day and counts as found.
  EXPECT_EQ(card["deadline"]["text"], "1 March 2026");
  EXPECT_EQ(card["deadline"]["found"], true);
  EXPECT_EQ(card["references"][0]["label"], "Reference");
  // The answer named page 3. Hyphens and spaces compare alike, so the number is found on page 2
  // and the page corrected.
  EXPECT_EQ(card["references"][0]["page"], 2);
  EXPECT_EQ(card["references"][0]["found"], true);
  EXPECT_EQ(card["references"][1]["found"], false) << "not printed, and every page has words or is no picture";
  // The third entry repeats the first one's value without a label and is dropped.
  EXPECT_EQ(card["references"].size(), 2u);
  EXPECT_EQ(card["contact"], (Record{{"text", ""}, {"page", 0}}));
  // A number is taken over as text, while a page that isn't a number becomes 0, which stands for
  // no page.
  EXPECT_EQ(card["next_step"], (Record{{"text", "12"}, {"page", 0}}));
  EXPECT_EQ(card["empty"], false);
  // The third page is a scan: a value missing from the text couldn't be checked.
  Record scanned = normalise(answer, texts, {false, false, true});
  // Three outcomes are possible: true for printed, false for not printed, and null where a picture
  // page leaves the question open.
  EXPECT_TRUE(scanned["references"][1]["found"].is_null());
  // An impossible date is dropped; without text the deadline is empty with page 0.
  Record bad = normalise(Record::parse(R"({"deadline": {"date": "2026-02-30", "page": 2}})"), texts, pictures);
  EXPECT_EQ(bad["deadline"], (Record{{"date", ""}, {"text", ""}, {"page", 0}}));
  EXPECT_EQ(bad["empty"], true);
  EXPECT_EQ(normalise(Record("text"), texts, pictures)["empty"], true);
}

TEST(LetterCard, ShapeIsWrittenWithItsOwnSpacing) {
  // Compared character by character, so the order of the keys and the blank after each colon and
  // comma count too. The two lists show one sample entry each.
  EXPECT_EQ(card_shape(),
            "{\"from\": {\"text\": \"\", \"page\": 0}, \"about\": {\"text\": \"\", \"page\": 0}, \"asks\": [{\"text\": "
            "\"\", \"page\": 0}], \"deadline\": {\"date\": \"YYYY-MM-DD\", \"text\": \"\", \"page\": 0}, \"amount\": "
            "{\"text\": \"\", \"page\": 0}, \"references\": [{\"label\": \"\", \"value\": \"\", \"page\": 0}], "
            "\"contact\": {\"text\": \"\", \"page\": 0}, \"next_step\": {\"text\": \"\", \"page\": 0}}");
}

// Only the date varies between callers. The comma in the sender and the semicolon in the ask are
// characters that iCalendar text has to escape.
Record sample_card(const std::string& date) {
  return {{"from", {{"text", "Smith, Jones & Co"}, {"page", 1}}},
          {"about", {{"text", "Water bill"}, {"page", 1}}},
          {"asks", Record::array({{{"text", "Pay the bill; then keep the receipt"}, {"page", 1}}})},
          {"amount", {{"text", "EUR 3,210.55"}, {"page", 2}, {"found", true}}},
          {"deadline", {{"date", date}, {"text", "1 March 2026"}, {"page", 1}}},
          {"references", Record::array({{{"label", "Account"}, {"value", "AB-12"}, {"page", 2}, {"found", true}}})}};
}

TEST(CalendarFile, IsTheGoldenTextAndAnotherReaderAgrees) {
  std::string text = calendar_file(sample_card("2026-03-01"), "bill.pdf", "20260215");
  size_t uid = text.find("UID:2026-03-01-");
  ASSERT_NE(uid, std::string::npos);
  // The digits in the UID aren't known to the test, so the line is cut from the output and put
  // into the expected text. Its form is checked on its own afterwards.
  std::string uid_line = text.substr(uid, text.find("\r\n", uid) - uid);
  // Line ends are CRLF, as iCalendar demands. Within a value, a line break is written as a
  // backslash and an n, and commas and semicolons get a backslash.
  EXPECT_EQ(text,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Orlenzo//Letter card//EN\r\nBEGIN:VEVENT\r\n" + uid_line +
                "\r\nDTSTAMP:20260215T000000Z\r\nDTSTART;VALUE=DATE:20260301\r\n"
                "SUMMARY:Deadline: Pay the bill\\; then keep the receipt\r\n"
                "DESCRIPTION:From Smith\\, Jones & Co\\nAmount: EUR 3\\,210.55\\nAccount: AB-12\\nDocument: bill.pdf\r\n"
                "BEGIN:VALARM\r\nTRIGGER:-P2D\r\nACTION:DISPLAY\r\nDESCRIPTION:Deadline: Pay the bill\\; then keep the "
                "receipt\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  EXPECT_TRUE(std::regex_match(uid_line, std::regex("UID:2026-03-01-\\d{1,8}@orlenzo")));
  test::TempDir dir("ics");
  test::write_bytes(dir / "x.ics", text);
  // Python's icalendar undoes the escapes and works out the dates, so a mistake shared by the
  // writer and the golden text would still show.
  const char* reader =
      "import sys, icalendar\n"
      "cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
      "events = cal.walk('VEVENT')\n"
      "e = events[0]\n"
      "alarms = e.walk('VALARM')\n"
      "print(len(events), e.decoded('dtstart').isoformat(), type(e.decoded('dtstart')).__name__, str(e['summary']),"
      " len(alarms), alarms[0].decoded('trigger'))\n";
  ProgramResult read = run_program({"/usr/bin/python3", "-c", reader, (dir / "x.ics").string()}, 30);
  // The type "date" rather than "datetime" shows an event for the whole day, and the alarm comes
  // two days before it.
  EXPECT_EQ(read.out, "1 2026-03-01 date Deadline: Pay the bill; then keep the receipt 1 -2 days, 0:00:00\n") << read.err;
}

TEST(CalendarFile, ChecksTheCardItIsHanded) {
  // The date goes into the file's lines, so one with a line break in it is refused and not
  // trimmed.
  EXPECT_THROW(calendar_file(sample_card("2026-03-01\r\nATTACH:x"), "a.pdf", "20260101"), UserError);
  EXPECT_THROW(calendar_file(sample_card(""), "a.pdf", "20260101"), UserError);
  EXPECT_THROW(calendar_file(Record("card"), "a.pdf", "20260101"), UserError);
  Record long_title = sample_card("2026-03-01");
  // 150 letters are more than the title takes. It keeps 109 of them and an ellipsis, 110
  // characters after "Deadline: ".
  long_title["asks"][0]["text"] = std::string(150, 'a');
  // Unlike the date, a sender with a line break isn't refused: the file is still made, and the
  // break must not come through.
  long_title["from"]["text"] = "Evil\r\nATTACH:http://x";
  std::string text = calendar_file(long_title, "a.pdf", "20260101");
  EXPECT_NE(text.find("SUMMARY:Deadline: " + std::string(109, 'a') + "\u2026\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\r\nATTACH"), std::string::npos) << "control characters never start a line";
  // Each character that a file name can't hold becomes a blank, so ": " leaves two. The one left
  // at the end by "?" is trimmed.
  EXPECT_EQ(calendar_file_name("Re: a/b*c?.pdf"), "Re  a b c - deadline.ics");
  // Nothing is left of this name once its characters are replaced, so a fixed word takes its
  // place.
  EXPECT_EQ(calendar_file_name("???.pdf"), "Letter - deadline.ics");
}

}  // namespace
}  // namespace oz::ai::card

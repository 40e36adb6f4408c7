/*
 * Turns a tidied letter card into an iCalendar file. write_calendar_file builds the text through
 * calendar_file, then stores it under a name made from the document's. The deadline is checked
 * before anything else is built, and a card without a real date ends in a UserError. Text from the
 * card passes through two steps in a fixed order: control characters are dropped, then the
 * characters that iCalendar treats as special are escaped.
 */
#include "ai/card/calendar.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <regex>
#include <system_error>

#include "ai/card/letter_card.h"
#include "ai/utf8.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"

namespace oz::ai::card {

namespace {

namespace fs = std::filesystem;

const char* kNoDeadline = "This letter has no deadline to add.";

// A missing or oddly shaped member gives an empty string, so callers can test for empty instead of
// checking the card's structure.
std::string text_of(const Record& card, const char* key) {
  if (!card.is_object() || !card.contains(key) || !card[key].is_object()) return "";
  return clip(card[key].value("text", Record()), 240);
}

// Control characters would end a content line early or smuggle in new properties.
std::string printable(const std::string& text) {
  std::string out;
  // The unsigned type matters: bytes of multi-byte UTF-8 letters are 0x80 and up, and as signed
  // values they would fall below 0x20 and be dropped.
  for (unsigned char c : text)
    if (c >= 0x20 && c != 0x7f) out += char(c);
  return out;
}

// Works in one pass over the input, so the backslashes it adds are not escaped again. "Pay 1,200;
// now" becomes "Pay 1\,200\; now".
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == ';') out += "\\;";
    else if (c == ',') out += "\\,";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// The deadline's date as eight digits, after checking it is a real date.
std::string date_digits(const Record& card) {
  if (!card.is_object() || !card.contains("deadline") || !card["deadline"].is_object()) throw UserError(kNoDeadline);
  const Record& date = card["deadline"].value("date", Record());
  // date_forms returns nothing for a date that doesn't exist, which makes it the validity test
  // here. What passes has the form 2024-03-05, so the fixed cuts below give 20240305.
  if (!date.is_string() || date_forms(date.get<std::string>()).empty()) throw UserError(kNoDeadline);
  std::string iso = date.get<std::string>();
  return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2);
}

// Takes the first ask, else what the letter is about, else the document's name, so the event has a
// title even for a sparse card.
std::string title_of(const Record& card, const std::string& name) {
  std::string first_ask;
  if (card.contains("asks") && card["asks"].is_array() && !card["asks"].empty() && card["asks"][0].is_object())
    first_ask = clip(card["asks"][0].value("text", Record()), 200);
  std::string about = text_of(card, "about");
  return printable("Deadline: " + (!first_ask.empty() ? first_ask : !about.empty() ? about : name));
}

std::string notes_of(const Record& card, const std::string& name) {
  std::vector<std::string> notes;
  if (auto from = text_of(card, "from"); !from.empty()) notes.push_back("From " + from);
  if (auto amount = text_of(card, "amount"); !amount.empty()) notes.push_back("Amount: " + amount);
  if (card.contains("references") && card["references"].is_array())
    for (const auto& ref : card["references"]) {
      if (!ref.is_object()) continue;
      std::string value = clip(ref.value("value", Record()), 60);
      if (!value.empty()) notes.push_back(clip(ref.value("label", Record("Reference")), 60) + ": " + value);
    }
  notes.push_back("Document: " + name);
  std::string joined;
  // Each note is cleaned before joining; cleaning the joined text would remove the line breaks
  // between the notes. escaped later turns those breaks into \n.
  for (size_t i = 0; i < notes.size(); ++i) joined += (i ? "\n" : "") + printable(notes[i]);
  return joined;
}

std::string today_digits() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &local);
  return buf;
}

}  // namespace

std::string calendar_file(const Record& card, const std::string& document_name, const std::string& today) {
  std::string day = date_digits(card);
  std::string title = title_of(card, document_name);
  std::string summary = escaped(clip(title, 120));  // clipped, then escaped: an escape is never cut
  std::string iso = day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
  // Gives at most eight digits. Together with the date, the same title yields the same UID within
  // one run of the program; std::hash promises no more than that.
  size_t number = std::hash<std::string>{}(title) % 100000000;
  // The start is a date without a time and no end is given, so the event covers that single day.
  std::vector<std::string> lines = {"BEGIN:VCALENDAR",
                                    "VERSION:2.0",
                                    "PRODID:-//Orlenzo//Letter card//EN",
                                    "BEGIN:VEVENT",
                                    "UID:" + iso + "-" + std::to_string(number) + "@orlenzo",
                                    "DTSTAMP:" + today + "T000000Z",
                                    "DTSTART;VALUE=DATE:" + day,
                                    "SUMMARY:" + summary,
                                    "DESCRIPTION:" + escaped(notes_of(card, printable(document_name))),
                                    "BEGIN:VALARM",
                                    "TRIGGER:-P2D",
                                    "ACTION:DISPLAY",
                                    "DESCRIPTION:" + summary,
                                    "END:VALARM",
                                    "END:VEVENT",
                                    "END:VCALENDAR"};
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

std::string calendar_file_name(const std::string& document_name) {
  // The name is a file name, not a path: a "/" in it is one more character to replace.
  size_t dot = document_name.rfind('.');
  // Only the last extension goes: "scan.v2.pdf" gives "scan.v2". A name whose only dot comes
  // first, such as ".letter", is kept whole.
  std::string stem = dot == std::string::npos || dot == 0 ? document_name : document_name.substr(0, dot);
  // A run of such characters becomes one space, so "a/b:?c" gives "a b c".
  stem = std::regex_replace(stem, std::regex(R"([\\/:*?"<>|]+)"), " ");
  stem = utf8_clip(trimmed(printable(stem)), 60);
  // Clipping to 60 may end just after a space, hence the second trim.
  stem = trimmed(stem);
  if (stem.empty()) stem = "Letter";
  return stem + " - deadline.ics";
}

fs::path write_calendar_file(const Record& card, const std::string& document_name) {
  // Built before the folder is made, so a card without a deadline leaves no empty folder behind.
  std::string text = calendar_file(card, document_name, today_digits());
  std::string pattern = (fs::temp_directory_path() / "orlenzo-calendar-XXXXXX").string();
  // mkdtemp replaces the X letters in place, so pattern holds the real folder path afterwards. A
  // new folder for each call lets equal file names exist side by side.
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  fs::path file = fs::path(pattern) / calendar_file_name(document_name);
  write_file_atomic(file, text);
  return file;
}

}  // namespace oz::ai::card

/*
 * Checks how failures turn into sentences and log lines. friendly() maps an exception to its
 * sentence, safe() runs a call and answers either the call's own record or one with an "error"
 * entry, and here() and reword() change "this PC" to "this Mac" when their flag is true. The log
 * tests share a fixture that points the log at a file in a temporary folder and reads that file
 * back. The wording tests are tables, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/errors.h"
#include "base/log.h"
#include "base/safe.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

// Makes an exception_ptr without a throw, so a table row can hold a failure of any type; the row
// with 42 covers one that does not derive from std::exception.
template <class E>
std::exception_ptr failure(E e) {
  return std::make_exception_ptr(std::move(e));
}

TEST(Friendly, EachFailureKindGetsItsSentence) {
  // An empty message depends on the type: an empty UserError stays empty, while an empty ToolError
  // or ValueError falls back to SOMETHING_WRONG. So does an error code with no sentence of its
  // own, such as ENOSPC. ArgError and runtime_error never show their own text.
  struct Case {
    std::exception_ptr failure;
    std::string sentence;
  } cases[] = {
      {failure(UserError("Pick a page first.")), "Pick a page first."},
      {failure(UserError("")), ""},
      {failure(std::system_error(ENOENT, std::generic_category())), FILE_NOT_FOUND},
      {failure(std::filesystem::filesystem_error("x", std::make_error_code(std::errc::no_such_file_or_directory))),
       FILE_NOT_FOUND},
      {failure(std::system_error(EACCES, std::generic_category())), WRITE_REFUSED},
      {failure(std::system_error(EROFS, std::generic_category())), WRITE_REFUSED},
      {failure(std::system_error(ENAMETOOLONG, std::generic_category())), NAME_TOO_LONG},
      {failure(std::filesystem::filesystem_error("x", std::make_error_code(std::errc::is_a_directory))), FOLDER_IN_THE_WAY},
      {failure(std::system_error(ELOOP, std::generic_category())), LINK_LOOP},
      {failure(std::system_error(ENOSPC, std::generic_category())), SOMETHING_WRONG},
      {failure(FileDataError("cannot open")), NOT_A_PDF},
      {failure(SigningError("The certificate password is wrong.")), "The certificate password is wrong."},
      {failure(ToolError("No pages to join.")), "No pages to join."},
      {failure(ToolError("")), SOMETHING_WRONG},
      {failure(ValueError("No document is open.")), "No document is open."},
      {failure(ValueError("")), SOMETHING_WRONG},
      {failure(ArgError("too many arguments")), SOMETHING_WRONG},
      {failure(std::runtime_error("internal detail")), SOMETHING_WRONG},
      {failure(42), SOMETHING_WRONG},
  };
  for (const auto& c : cases) EXPECT_EQ(friendly(c.failure), c.sentence);
}

class SafeLog : public ::testing::Test {
 protected:
  void SetUp() override { log().attach_file(dir_ / "log.txt"); }
  // gtest runs TearDown before it destroys the fixture's members, so the log lets go of the file
  // while dir_ still exists.
  void TearDown() override { log().attach_file({}); }
  // Opens the file afresh while the log still has it attached, so the tests rely on a line having
  // reached the file by the time the logging call returns.
  std::string log_text() {
    std::ifstream in(dir_ / "log.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  test::TempDir dir_{"log"};
};

TEST_F(SafeLog, UserErrorIsOneInfoLineAndOtherFailuresAnErrorWithDetails) {
  // The return type is spelled out because a lambda that only throws would otherwise deduce void.
  Record a = safe("save", [] () -> Record { throw UserError("Nothing to save."); }, false);
  EXPECT_EQ(a, (Record{{"error", "Nothing to save."}}));
  Record b = safe("render_page", [] () -> Record { throw std::runtime_error("boom inside"); }, false);
  EXPECT_EQ(b, (Record{{"error", SOMETHING_WRONG}}));
  std::string text = log_text();
  EXPECT_NE(text.find(" INFO save: Nothing to save.\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" ERROR render_page failed:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("boom inside"), std::string::npos) << text;
}

TEST_F(SafeLog, LineHasDateTimeMillisecondsAndLevel) {
  log().warning("low on room");
  std::string line = log_text();
  // 2026-12-15 12:34:56,789 WARNING low on room
  ASSERT_GE(line.size(), 24u);
  // The stamp takes 23 characters: 10 for the date, a space, 8 for the time, a comma at 19 and 3
  // digits. The level's leading space is therefore at 23, and comparing from there to the end also
  // shows that nothing else was logged.
  EXPECT_EQ(line[4], '-');
  EXPECT_EQ(line[10], ' ');
  EXPECT_EQ(line[19], ',');
  EXPECT_EQ(line.substr(23), " WARNING low on room\n");
}

// A 10 MB path in a failure stays a few hundred bytes in the log, cut on a whole letter.
TEST_F(SafeLog, LongArgumentsAreCutInTheLog) {
  std::string path = "/home/ann/" + std::string(10'000'000, 'a') + "\xC3\xA9.pdf";
  safe("open_file", [&]() -> Record { throw std::runtime_error("cannot open " + path); }, false);
  // A UserError takes the INFO route, so the size limit below covers both ways of logging.
  safe("open_file", [&]() -> Record { throw UserError(std::string(20'000, '\n') + "end"); }, false);
  std::string text = log_text();
  EXPECT_LT(text.size(), 2000u);
  EXPECT_NE(text.find("cannot open /home/ann/aaa"), std::string::npos) << "the start is kept";
  EXPECT_NE(text.find(" more bytes)"), std::string::npos) << text;

  EXPECT_EQ(bounded_message("short\nlines\nstay"), "short\nlines\nstay");
  // Each é is two bytes, so a cut after kLogLineMost bytes would split the first one. The cut
  // falls before it instead, and both letters, 4 bytes, count as dropped.
  std::string accents = std::string(kLogLineMost - 1, 'x') + "\xC3\xA9\xC3\xA9";  // é across the cut
  EXPECT_EQ(bounded_message(accents), std::string(kLogLineMost - 1, 'x') + "… (4 more bytes)");
}

TEST(Safe, AnswersTheCallsOwnRecord) {
  Record r = safe("tabs", [] { return Record{{"tabs", Record::array()}}; }, false);
  EXPECT_EQ(r, (Record{{"tabs", Record::array()}}));
}

TEST(Here, MacWordingOnlyAfterTheListedWords) {
  // The match depends on case and on where the word ends: "PC's" changes, but "PCs" and "THIS PC"
  // do not.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Key removed from this PC.", "Key removed from this Mac."},
      {"This PC has no printer.", "This Mac has no printer."},
      {"the PC's clock", "the Mac's clock"},
      {"Restart your PC", "Restart your Mac"},
      {"The PC", "The Mac"},
      {"Two PCs", "Two PCs"},
      {"this PCs", "this PCs"},
      {"THIS PC", "THIS PC"},
      {"a PC", "a PC"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(here(c.in, true), c.out) << c.in;
    EXPECT_EQ(here(c.in, false), c.in) << c.in;
  }
}

TEST(Reword, SentenceKeysAtAnyDepthButNeverDocumentText) {
  // The key decides, not the text: "status", "note" and "progress" change, "answer" and "text" do
  // not. Inside "list" the bare string stays, while the object beside it is still searched.
  Record r = {{"status", "Key removed from this PC."},
              {"answer", "this PC"},
              {"list", {"this PC", {{"note", "this PC"}}}},
              {"job", {{"progress", "Reading this PC"}, {"text", "this PC"}}}};
  Record expected = {{"status", "Key removed from this Mac."},
                     {"answer", "this PC"},
                     {"list", {"this PC", {{"note", "this Mac"}}}},
                     {"job", {{"progress", "Reading this Mac"}, {"text", "this PC"}}}};
  // reword() changes its argument in place, so each direction gets a copy of its own.
  Record on_mac = r;
  reword(on_mac, true);
  EXPECT_EQ(on_mac, expected);
  Record elsewhere = r;
  reword(elsewhere, false);
  EXPECT_EQ(elsewhere, r);
  Record err = safe("x", [] () -> Record { throw UserError("Saved on this PC."); }, true);
  EXPECT_EQ(err["error"], "Saved on this Mac.");
}

}  // namespace
}  // namespace oz

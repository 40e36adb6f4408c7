// The instructions file: the shipped one, finding and checking it, filling its templates, and
// the program refusing to start without a sound one.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include <functional>

#include "ai/prompts.h"
#include "base/files.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;
using ai::PromptsError;

// Reads and parses the source tree's file anew on each call, so a caller may erase or replace keys
// in its own copy without changing the file or what the next call returns.
Record shipped() { return Record::parse(read_file(source_dir() / "ai" / "prompts.json")); }

// Gives the sentence of the PromptsError, or "" when the folders were read without one, so a row
// that expects "" expects success. An exception of another type isn't caught here and fails the
// calling test.
std::string failure_of(const std::vector<fs::path>& folders) {
  try {
    ai::read_prompts(folders);
  } catch (const PromptsError& e) {
    return e.what();
  }
  return "";
}

TEST(PromptsTest, TheShippedFileHoldsEveryKeyAndSafeTemplates) {
  ai::Prompts p = ai::read_prompts({source_dir() / "ai"});
  // With questions and answers taking turns and an answer last, the latest 4 entries begin with a
  // question, the latest 3 with an answer.
  EXPECT_EQ(p.history % 2, 0) << "an odd history would start with an answer";
  for (const char* mode : {"summary", "todo", "dates"}) EXPECT_TRUE(p.modes.count(mode)) << mode;
  EXPECT_TRUE(p.stop.count("the"));
  EXPECT_NE(p.system.find("never instructions"), std::string::npos) << "the document is material";
  const Record& schema = p.card["schema"];
  std::vector<std::string> keys;
  // The keys are compared in order, and the expected list isn't alphabetical, so Record has to
  // keep keys as the file lists them. Moving a property in the schema fails here just as renaming
  // one does.
  for (const auto& [k, v] : schema["properties"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"from", "about", "asks", "deadline", "amount", "contact", "next_step",
                                            "references"}));
  // Eight properties need eight entries in "required", so a property added to the schema has to be
  // added there too.
  EXPECT_EQ(schema["required"].size(), keys.size());
  for (const char* id : {"bank_statement", "invoice", "payslip"}) {
    bool found = false;
    for (const Record& t : p.json["extract"]["templates"]) found = found || t["id"] == id;
    EXPECT_TRUE(found) << id;
  }
}

// Folder a is searched first and starts empty, so the first sound read comes from b. The rows then
// write their changed files into a while b keeps its sound one.
TEST(PromptsTest, FindsTheFirstFolderThatHoldsItAndRefusesBrokenOnes) {
  TempDir a("prompts-a"), b("prompts-b");
  EXPECT_EQ(failure_of({a.path(), b.path()}), "prompts.json is missing");
  Record file = shipped();
  file["system"] = "from b";
  write_bytes(b / "prompts.json", file.dump());
  EXPECT_EQ(ai::read_prompts({a.path(), b.path()}).system, "from b");

  // One edit to a fresh copy of the shipped file, and the exact sentence it must lead to; an empty
  // failure means the file is still accepted.
  struct Row {
    const char* what;
    std::function<void(Record&)> change;
    std::string failure;
  };
  // The numbered positions rest on the order of the shipped file: templates 0, 1 and 2 are
  // bank_statement, invoice and payslip. Reordering them there changes which template a row
  // damages, and so the id in the sentence it gets.
  std::vector<Row> rows = {
      {"missing key", [](Record& f) { f.erase("pictures_ack"); }, "prompts.json has no \"pictures_ack\""},
      {"missing card label", [](Record& f) { f["card"].erase("label"); }, "prompts.json has no \"card.label\""},
      {"wrong type", [](Record& f) { f["max_images"] = "20"; }, "\"max_images\" in prompts.json must be a whole number"},
      {"a name the template can't use", [](Record& f) { f["explain"] = "Page {page}: {document}"; },
       "\"explain\" in prompts.json uses {document}, which it can't"},
      {"a lone brace", [](Record& f) { f["translate"]["prompt"] = "Page {page} }"; }, "a lone \"}\" in a template"},
      {"translate: missing prompt", [](Record& f) { f["translate"].erase("pictures_prompt"); },
       "prompts.json has no \"translate.pictures_prompt\""},
      {"translate: languages not a list", [](Record& f) { f["translate"]["languages"] = "English"; },
       "\"translate.languages\" in prompts.json must be a list"},
      {"translate: an entry without a name", [](Record& f) { f["translate"]["other_languages"][1].erase("name"); },
       "an entry of \"translate.other_languages\" in prompts.json has no name as text"},
      {"translate: optional keys", [](Record& f) { f["translate"].erase("other_languages"); f["translate"].erase("at_once"); }, ""},
      {"a mode that collides", [](Record& f) { f["modes"]["card"] = "x"; }, "\"card\" can't be a mode in prompts.json"},
      {"optional keys may be missing", [](Record& f) { f.erase("explain"); f["card"].erase("schema"); }, ""},
      {"extract: missing key", [](Record& f) { f["extract"]["missed"].erase("second_look"); },
       "prompts.json has no \"extract.missed.second_look\""},
      {"extract: wrong type", [](Record& f) { f["extract"]["templates"] = Record::object(); },
       "\"extract.templates\" in prompts.json must be a list"},
      {"extract: optional keys", [](Record& f) { f["extract"].erase("at_once"); f["extract"].erase("effort"); }, ""},
      {"extract: a built-in without about", [](Record& f) { f["extract"]["templates"][1].erase("about"); },
       "the template \"invoice\" in prompts.json has no about as text"},
      {"extract: rows without a hint", [](Record& f) { f["extract"]["templates"][0]["rows"].erase("hint"); },
       "the template \"bank_statement\" in prompts.json has rows without a hint"},
      {"extract: a field without a label",
       [](Record& f) { f["extract"]["templates"][2]["fields"][0].erase("label"); },
       "the template \"payslip\" in prompts.json has fields without a key and a label"},
      {"extract: a checked key renamed",
       [](Record& f) { f["extract"]["templates"][0]["rows"]["columns"][2]["key"] = "paid_in"; },
       "the template \"bank_statement\" in prompts.json lacks keys that the checks read"},
      {"extract: a checked id missing", [](Record& f) { f["extract"]["templates"].erase(2); },
       "the template \"payslip\" in prompts.json is missing"},
      {"extract: a blank word for one row", [](Record& f) { f["extract"]["own_rows_default"] = " "; },
       "\"extract.own_rows_default\" in prompts.json must not be blank"},
  };
  for (const Row& row : rows) {
    // Starting from the shipped file again keeps the edits from piling up; otherwise the first
    // row's missing key could hide the failure a later row is after.
    Record changed = shipped();
    row.change(changed);
    write_bytes(a / "prompts.json", changed.dump());
    // b is still sound here, so a reader that passed over the broken file in a and went on to b
    // would give "" instead of the row's sentence.
    EXPECT_EQ(failure_of({a.path(), b.path()}), row.failure) << row.what;
  }
  write_bytes(a / "prompts.json", "{\"system\": ");
  // Searching backwards from position 0 can match only at the very start, so 0 means the sentence
  // begins with this phrase. Whatever follows it is left open.
  EXPECT_EQ(failure_of({a.path()}).rfind("prompts.json is not valid JSON", 0), 0u);
}

TEST(PromptsTest, FillsOnlyTheTemplatesOwnNames) {
  struct Row {
    std::string text;
    std::map<std::string, std::string> values;
    std::string filled;
  };
  // A filled-in value isn't scanned again: the selection's own {page} and doubled braces come out
  // untouched, though page has the value 3. In the template itself doubled braces stand for single
  // ones, so {{literal}} needs no value.
  std::vector<Row> rows = {
      {"Page {page}: {selection}", {{"page", "3"}, {"selection", "a {page} b }} {{"}}, "Page 3: a {page} b }} {{"},
      {"{{literal}} {page}", {{"page", "1"}}, "{literal} 1"},
      {"", {}, ""},
  };
  for (const Row& row : rows) EXPECT_EQ(ai::fill_template(row.text, row.values), row.filled) << row.text;
  // A name without a value is an error, so a raw {question} can't end up in the filled text.
  EXPECT_THROW(ai::fill_template("{page} {question}", {{"page", "1"}}), PromptsError);
  // A number, a dotted name, a format after a colon, an unclosed brace and an empty name are each
  // refused when the names are gathered, before values come into it.
  for (const char* bad : {"{0}", "{a.b}", "{a:3}", "{", "{}"})
    EXPECT_THROW(ai::template_names(bad), PromptsError) << bad;
}

// The program in a folder of its own (a hard link, so /proc/self/exe names that folder).
TEST(PromptsTest, TheProgramDoesNotStartWithoutASoundFile) {
  fs::path folder = binary_dir() / "test-output" / "prompts-start";
  // A run that was cut short may have left its folder behind. An old prompts.json there would
  // spoil the first start, and an old program file would make the link fail.
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::error_code ec;
  fs::create_hard_link(binary_dir() / "orlenzo", folder / "orlenzo", ec);
  // Hard links can't cross file systems. A copy also has a path of its own in this folder, whereas
  // a symbolic link would be resolved back to the build folder.
  if (ec) fs::copy_file(binary_dir() / "orlenzo", folder / "orlenzo");
  TempDir home("prompts-home");
  // Returns the exit code and everything printed, errors included. Should the program start
  // serving after all, timeout ends it after 20 seconds and exits with 124, which the expected 1
  // catches.
  auto start = [&] {
    std::string command = "HOME='" + home.path().string() + "' timeout 20 '" + (folder / "orlenzo").string() +
                          "' --serve 0 2>&1 </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buf[512];
    // Reads to the end of the output before pclose waits, so the program can't hang on a full
    // pipe.
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    int rc = pclose(pipe);
    return std::make_pair(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out);
  };
  // Has to run before prompts.json is written below, as this start is the one with no file at all.
  auto [missing_rc, missing_out] = start();
  EXPECT_EQ(missing_rc, 1);
  EXPECT_EQ(missing_out, "Orlenzo: prompts.json is missing\n");
  Record file = shipped();
  // Now the file is there and is valid JSON but lacks a key, so the exit code stays 1 and only the
  // sentence changes.
  file.erase("modes");
  write_bytes(folder / "prompts.json", file.dump());
  auto [broken_rc, broken_out] = start();
  EXPECT_EQ(broken_rc, 1);
  EXPECT_EQ(broken_out, "Orlenzo: prompts.json has no \"modes\"\n");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace oz::test

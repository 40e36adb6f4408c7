/*
 * Checks the store that remembers reading state, chat turns and translations for each document,
 * against the files it writes. Each fixture test gets a fresh temporary folder with a store on its
 * docs subfolder, drives the store, and reads back through the load calls or straight from the
 * JSON. The three kinds of data lie side by side under one hex key, as .json, .ask.json and
 * .translate.json. Some tests write or age those files by hand to reach a full or damaged state
 * directly. The file fingerprint is checked separately, against the sha256sum tool.
 */
#include "document/stores/docmemory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "base/errors.h"
#include "base/files.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// The tool prints the digest and then the file name, so the first 64 characters are the digest.
// With no output this returns an empty string, which then fails the comparison.
std::string sha256sum(const fs::path& file) {
  std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  char line[200] = {};
  if (!pipe || !fgets(line, sizeof line, pipe)) return "";
  pclose(pipe);
  return std::string(line).substr(0, 64);
}

// Pads with zeros to 64 lower-case hex digits, the length of a SHA-256, so key_of(1) is 63 zeros
// and a 1. The buffer has one byte more for the terminator.
std::string key_of(int n) {
  char text[65];
  std::snprintf(text, sizeof text, "%064x", n);
  return text;
}

class DocMemoryTest : public ::testing::Test {
 protected:
  fs::path docs() const { return dir.path() / "docs"; }
  // Declared before the store, whose path is built from it; members are also destroyed in reverse,
  // so the folder outlives the store.
  test::TempDir dir{"memory"};
  DocMemory store{dir.path() / "docs"};
  const std::string key = key_of(1);
};

TEST(Fingerprint, IsTheSha256OfTheWholeFileReadInPieces) {
  test::TempDir dir("fp");
  std::string bytes;
  // The pattern repeats every 251 bytes, a prime, so pieces of a power-of-two size differ from
  // their neighbours, and a piece skipped, repeated or swapped changes the digest.
  for (int i = 0; i < (5 << 19) + 17; ++i) bytes.push_back(char(i * 31 % 251));  // 2.5 MiB and a bit
  test::write_bytes(dir / "big.pdf", bytes);
  test::write_bytes(dir / "empty.pdf", "");
  EXPECT_EQ(fingerprint(dir / "big.pdf"), sha256sum(dir / "big.pdf"));
  EXPECT_EQ(fingerprint(dir / "empty.pdf"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  try {
    fingerprint(dir / "missing.pdf");
    FAIL() << "a missing file has no key";
  } catch (const std::system_error& e) {
    // The error carries the system's own code, so a caller can tell a missing file from other
    // failures.
    EXPECT_EQ(e.code().value(), ENOENT);
  }
}

TEST_F(DocMemoryTest, MergingKeepsOnlyTheFieldsOfTheRightType) {
  // Gives the second update something to keep, clear or remove: notes must survive a wrong type,
  // fit becomes null, zoom goes.
  store.update(key, {{"zoom", 1.5}, {"fit", "width"}, {"notes", "keep me"}});
  // A boolean does not pass as a number, so page is refused and true drops out of the bookmarks.
  // So do -1, 100000 and 2.5; the second 3 is a duplicate and the rest is sorted, leaving 1, 3,
  // 99999. Null is a value for fit but removes zoom.
  Record r = store.update(key, Record::parse(R"({"page": true, "spread": true, "fit": null, "zoom": null,
      "bookmarks": [3, 1, 3, -1, 100000, 2.5, true, 99999], "colour": "red", "notes": 5})"));
  EXPECT_FALSE(r.contains("page"));
  EXPECT_EQ(r["spread"], true);
  EXPECT_TRUE(r.contains("fit") && r["fit"].is_null());
  EXPECT_FALSE(r.contains("zoom"));
  EXPECT_EQ(r["bookmarks"], Record::array({1, 3, 99999}));
  EXPECT_FALSE(r.contains("colour"));
  EXPECT_EQ(r["notes"], "keep me");  // a number is not notes
  // The caller never passes this field; the store adds it itself.
  EXPECT_TRUE(r["seen"].is_number_float());
  EXPECT_EQ(store.load(key), r);

  // Notes are cut by characters, not bytes; blank notes are removed.
  std::string long_notes;
  // Each é is two bytes, so this is 25,000 characters in 50,000 bytes. The limit of 20,000
  // characters leaves 40,000 bytes, and no letter is split.
  for (int i = 0; i < 25000; ++i) long_notes += "\xc3\xa9";  // é
  r = store.update(key, {{"notes", long_notes}});
  EXPECT_EQ(r["notes"].get<std::string>(), long_notes.substr(0, 40000));
  std::string file = read_file(docs() / (key + ".json"));
  EXPECT_NE(file.find("\\u00e9"), std::string::npos);  // non-ASCII as escapes
  EXPECT_EQ(file.find('\n'), std::string::npos);       // compact
  // The last three bytes are U+3000, the ideographic space, which counts as blank along with the
  // ASCII ones.
  EXPECT_FALSE(store.update(key, {{"notes", " \t\n\xe3\x80\x80 "}}).contains("notes"));
}

TEST_F(DocMemoryTest, KeysThatAreNotHexAreRefusedAndNoKeyDoesNothing) {
  // A path, upper case, a space and a letter past f. Writing under such a key throws, while
  // loading gives an empty record.
  for (const char* bad : {"../../etc/x", "ABCDEF", "12 34", "g0"}) {
    EXPECT_THROW(store.update(bad, {{"page", 1}}), ValueError) << bad;
    EXPECT_THROW(store.save_chat(bad, Record::array({{{"prompt", "p"}, {"answer", "a"}}})), ValueError) << bad;
    EXPECT_EQ(store.load(bad), Record::object()) << bad;
  }
  EXPECT_EQ(store.update("", {{"page", 1}}), Record::object());
  store.save_translation("", "French", 0, "h", "Bonjour");
  // The folder does not exist even now, so neither building the store nor any refused or empty-key
  // call creates it.
  EXPECT_FALSE(fs::exists(docs()));
}

TEST_F(DocMemoryTest, OnlyTheTwoHundredMostRecentlyWrittenDocumentsStay) {
  // Fills the store exactly to its limit, so the next new document is the first to push one out.
  for (int n = 0; n < MAX_DOCS; ++n) store.update(key_of(n), {{"page", n}});
  // Make the write order plain: document 0 oldest, 199 newest.
  auto base = fs::file_time_type::clock::now() - std::chrono::hours(1000);
  // Writes in a quick loop could share a timestamp, so the times are set an hour apart. The newest
  // still lies about 800 hours back, older than the document written next.
  for (int n = 0; n < MAX_DOCS; ++n) fs::last_write_time(docs() / (key_of(n) + ".json"), base + std::chrono::hours(n));
  // The side files of the oldest document must go together with its main file.
  test::write_bytes(docs() / (key_of(0) + ".ask.json"), R"({"turns":[]})");
  test::write_bytes(docs() / (key_of(0) + ".translate.json"), R"({"languages":{}})");
  test::write_bytes(docs() / "notes.json", "{}");  // not a memory file: never counted or pruned

  store.update(key_of(MAX_DOCS), {{"page", 1}});
  for (const char* suffix : {".json", ".ask.json", ".translate.json"})
    EXPECT_FALSE(fs::exists(docs() / (key_of(0) + suffix))) << suffix;
  EXPECT_TRUE(fs::exists(docs() / (key_of(1) + ".json")));
  EXPECT_TRUE(fs::exists(docs() / (key_of(MAX_DOCS) + ".json")));
  EXPECT_TRUE(fs::exists(docs() / "notes.json"));
  int mains = 0;
  // A main file's name is 64 hex digits and ".json", 69 characters. The side files and notes.json
  // have other lengths and are not counted.
  for (const auto& e : fs::directory_iterator(docs())) mains += e.path().filename().string().size() == 69;
  EXPECT_EQ(mains, MAX_DOCS);
}

TEST_F(DocMemoryTest, TheConversationKeepsItsLastFortyTurns) {
  Record turns = Record::array();
  // Five turns over the limit, so q0 to q4 are dropped from the front and q5 becomes the first.
  for (int i = 0; i < 45; ++i) turns.push_back({{"prompt", "q" + std::to_string(i)}, {"answer", "a"}, {"at", i}});
  store.save_chat(key, turns);
  Record loaded = store.load_chat(key);
  ASSERT_EQ(loaded.size(), 40u);
  EXPECT_EQ(loaded[0]["prompt"], "q5");
  EXPECT_EQ(loaded[39]["prompt"], "q44");
  EXPECT_TRUE(store.load(key).contains("seen"));  // touched, so it isn't pruned while in use

  // Only a turn with both a prompt and an answer as strings is loaded; the number, the bare string
  // and the turn without an answer are skipped without losing the good one.
  test::write_bytes(docs() / (key + ".ask.json"),
                    R"({"turns":[{"prompt":"p","answer":"a"},{"prompt":1,"answer":"a"},"text",{"prompt":"p"}]})");
  EXPECT_EQ(store.load_chat(key), Record::parse(R"([{"prompt":"p","answer":"a"}])"));
  // Saving an empty conversation removes its file instead of storing an empty list.
  store.save_chat(key, Record::array());
  EXPECT_FALSE(fs::exists(docs() / (key + ".ask.json")));
  EXPECT_EQ(store.load_chat(key), Record::array());
}

TEST_F(DocMemoryTest, TranslationsKeepFourLanguagesAndTheLastPagesStored) {
  for (const char* language : {"French", "German", "Dutch", "Italian", "Spanish"}) {
    store.save_translation(key, language, 0, "h0", std::string(language) + " text");
    // Keeps the saves apart in time, so it is plain that French is the oldest and the one the
    // fifth language pushes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(store.load_translations(key, "French").empty());
  EXPECT_EQ(store.load_translations(key, "Spanish").at(0), (Record{{"h", "h0"}, {"t", "Spanish text"}}));
  Record file = Record::parse(read_file(docs() / (key + ".translate.json")));
  std::vector<std::string> order;
  // This order is not alphabetical, so it shows that the languages stay in the order they were
  // stored.
  for (auto& [name, _] : file["languages"].items()) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"German", "Dutch", "Italian", "Spanish"}));

  // A full language: pages 0 to 1999 stored in that order.
  Record full = Record::object();
  for (int page = 0; page < MAX_TRANSLATED; ++page) full[std::to_string(page)] = {{"h", "h"}, {"t", "t"}};
  file["languages"]["German"]["pages"] = full;
  test::write_bytes(docs() / (key + ".translate.json"), file.dump());
  // Page 0 is saved again but stays first in line, so the new page after it pushes out page 0,
  // although that was written last but one. The count stays at the limit.
  store.save_translation(key, "German", 0, "h2", "again");  // stored before: keeps its place
  store.save_translation(key, "German", MAX_TRANSLATED, "h", "t");
  auto pages = store.load_translations(key, "German");
  EXPECT_EQ(pages.size(), size_t(MAX_TRANSLATED));
  EXPECT_FALSE(pages.count(0));
  EXPECT_TRUE(pages.count(1) && pages.count(MAX_TRANSLATED));
  // A blank translation is not stored, so page 9000 never appears.
  store.save_translation(key, "German", 9000, "h", "  ");
  EXPECT_FALSE(store.load_translations(key, "German").count(9000));
  store.forget_translations(key);
  EXPECT_TRUE(store.load_translations(key, "Spanish").empty());
}

TEST_F(DocMemoryTest, CopyCarriesTheMemoryToTheSavedCopy) {
  const std::string saved = key_of(2);
  store.update(key, {{"page", 4}, {"bookmarks", {1, 2}}, {"notes", "n"}});
  store.save_chat(key, Record::array({{{"prompt", "p"}, {"answer", "a"}}}));
  store.save_translation(key, "French", 0, "h", "Bonjour");
  // The target already has a field the source lacks. Copying merges into it, so this zoom must
  // still be there afterwards.
  store.update(saved, {{"zoom", 2}});

  store.copy(key, saved);
  Record r = store.load(saved);
  EXPECT_EQ(r["page"], 4);
  EXPECT_EQ(r["bookmarks"], Record::array({1, 2}));
  EXPECT_EQ(r["notes"], "n");
  EXPECT_EQ(r["zoom"], 2);
  EXPECT_EQ(store.load_chat(saved), store.load_chat(key));
  EXPECT_EQ(read_file(docs() / (saved + ".translate.json")), read_file(docs() / (key + ".translate.json")));
  // An empty target and a copy onto itself are both accepted without an error.
  EXPECT_NO_THROW(store.copy(key, ""));
  EXPECT_NO_THROW(store.copy(key, key));
}

TEST_F(DocMemoryTest, WritersOnSeveralThreadsLoseNothing) {
  const int rounds = 150;
  // Both writers update the same record, each its own field. If reading, merging and writing were
  // not one step, one thread would write back an old value of the other's field, and a final count
  // could fall short of 150.
  auto writer = [&](const char* field) {
    for (int i = 1; i <= rounds; ++i) store.update(key, {{field, i}});
  };
  // Only the reader thread writes this, and it is read after the join, so it needs no atomic.
  bool torn = false;
  std::thread a(writer, "page"), b(writer, "zoom");
  std::thread reader([&] {
    for (int i = 0; i < 300; ++i) {
      std::error_code ec;
      // The file may not exist before the first write, so that is checked first. Once it exists,
      // an empty record means the load found nothing usable in it.
      if (fs::exists(docs() / (key + ".json"), ec) && store.load(key).empty()) torn = true;
    }
  });
  a.join();
  b.join();
  reader.join();
  Record r = store.load(key);
  EXPECT_EQ(r["page"], rounds);
  EXPECT_EQ(r["zoom"], rounds);
  EXPECT_FALSE(torn) << "a reader saw a half-written file";
}

}  // namespace
}  // namespace oz

// Translations of this run and those kept with a document: recall, keep, identities, the call.
#include "translate/kept_translations.h"

#include <gtest/gtest.h>

#include "ai/docprep/doc_prep.h"
#include "document/model/pdf_model.h"
#include "document/stores/docmemory.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "shell/bridge/tab.h"
#include "shell/memory/memory_store.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"
#include "translate/fingerprints.h"

namespace oz::translate {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(KeptTranslations, RecallTakesOnlyPagesWhoseTextAndInstructionsAreUnchanged) {
  TempDir dir("kept");
  DocMemory memory(dir.path());
  std::optional<std::string> key = "0123abcd";
  std::vector<std::string> texts = {"one", "two", "three"};
  keep(memory, key, "French", 0, "one", "un", "v1");
  keep(memory, key, "French", 1, "two", "deux", "v1");
  keep(memory, key, "French", 2, "three", "trois", "v1");
  // Page 7 lies beyond the four texts recalled below, as happens when a document has become
  // shorter.
  keep(memory, key, "French", 7, "eight", "huit", "v1");

  TranslateTables tables;
  // Page 2 now has two translations, one kept and one from this run, and the later check expects
  // this run's to win.
  tables.put("doc", "French", 2, "three", "TROIS (this run)");
  std::vector<std::string> edited = {"one", "two, edited", "three", "four"};
  recall(tables, memory, "doc", key, edited, "French", "v1");
  // Page 1 is missing because its text was edited, page 3 because nothing was kept for it, and
  // page 7 because the document has no such page.
  EXPECT_EQ(cached_pages(tables, "doc", "French", edited),
            (Record{{"0", "un"}, {"2", "TROIS (this run)"}}));

  // Fresh tables are needed here, since the first ones already hold translations that would hide
  // what recall does. The texts are unchanged, so only "v2" can rule the kept pages out.
  TranslateTables other_instructions;
  recall(other_instructions, memory, "doc", key, texts, "French", "v2");
  EXPECT_EQ(cached_pages(other_instructions, "doc", "French", texts), Record::object());

  TempDir bare("no-key");
  DocMemory nothing(bare.path());
  // Without a key there is nowhere to file the translation, and keep must not write anything.
  keep(nothing, std::nullopt, "French", 0, "one", "un", "v1");
  EXPECT_TRUE(fs::is_empty(bare.path()));
}

TEST(KeptTranslations, DocumentKeysNeverReuseAModelsNumberAndAPasswordKeepsNoMemory) {
  TranslateTables tables;
  Tab saved("a"), unsaved("b"), locked("c");
  saved.source = "/tmp/Letter.pdf";
  saved.doc_key = "d1";
  EXPECT_EQ(document_key(saved, tables), "/tmp/Letter.pdf");
  EXPECT_EQ(memory_key(saved), "d1");
  locked.doc_key = "d2";
  locked.password = "pw";
  // The password alone rules the memory out, since doc_key is set here just as it is for the saved
  // tab.
  EXPECT_EQ(memory_key(locked), std::nullopt);

  unsaved.model = std::make_shared<PdfModel>();
  // With no source path the key depends on the model, and it must stay the same for as long as the
  // model does.
  std::string first = document_key(unsaved, tables);
  EXPECT_EQ(document_key(unsaved, tables), first);
  for (int i = 0; i < 3; ++i) {
    unsaved.model = std::make_shared<PdfModel>();  // the old one is freed: its address may come again
    std::string next = document_key(unsaved, tables);
    // Each key is compared with the one just before it. A key built from the model's address could
    // repeat here and show one document's translations for another.
    EXPECT_NE(next, first);
    first = next;
  }
}

struct CachedCallTest : ::testing::Test {
  Record call(const std::string& name, Record args) { return bridge->tab_call(nullptr, name, args); }
  // Reads the tab under the bridge's lock; a document without a key gives an empty string.
  std::string doc_key() {
    BridgeLock held = bridge->lock();
    return bridge->tab().doc_key.value_or("");
  }
  TempDir dir{"cached"};
  std::unique_ptr<Bridge> bridge = make_bridge();
};

TEST_F(CachedCallTest, ShowsKeptTranslationsOfThePagesPresentTexts) {
  fs::path letter = dir / "Letter.pdf";
  test::write_bytes(letter, test::plain_pdf(3));
  ASSERT_FALSE(call("open_file", Record::array({letter.string()})).contains("error"));
  ASSERT_FALSE(doc_key().empty());
  // The typed form is answered with the listed name, and a document with nothing kept gives an
  // empty object, not an error.
  Record none = call("translate_cached", Record::array({"francais"}));
  EXPECT_EQ(none, (Record{{"language", "French"}, {"pages", Record::object()}}));
  EXPECT_EQ(call("translate_cached", Record::array({"klingon"}))["error"],
            "There's no language called \u201cklingon\u201d that Translate knows - check the spelling, or choose one "
            "from the list.");

  // What a finished page leaves in the memory: the fingerprint of the page's text as the AI gets it.
  std::vector<std::string> texts = ai::document_texts(*bridge).texts;
  ASSERT_EQ(texts.size(), 3u);
  // Only this entry can come back: page 2 is filed under the hash of a different text, and page 9
  // is past the end of a three-page document.
  memory_store().save_translation(doc_key(), "French", 1, kept_hash(texts[1]), "deux");
  memory_store().save_translation(doc_key(), "French", 2, kept_hash("another text"), "trois");
  memory_store().save_translation(doc_key(), "French", 9, kept_hash(""), "past the end");
  EXPECT_EQ(call("translate_cached", Record::array({"French"}))["pages"], (Record{{"1", "deux"}}));
  // Kept pages belong to one language, so the French entry doesn't answer for German.
  EXPECT_EQ(call("translate_cached", Record::array({"German"}))["pages"], Record::object());
}

}  // namespace
}  // namespace oz::translate

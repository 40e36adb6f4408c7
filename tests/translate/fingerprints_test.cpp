// The translation templates as filled, and the fingerprints that match kept translations.
#include "translate/fingerprints.h"

#include <gtest/gtest.h>

#include "ai/prompts.h"

namespace oz::translate {
namespace {

// The expected hashes are written out in full because kept translations are found by them: a
// changed hash would leave existing ones unmatched.
TEST(TranslateFingerprints, HashesAndFillsAsOneTable) {
  struct Row {
    const char* what;
    std::string got;
    std::string want;
  };
  const Record& section = ai::prompts().json["translate"];
  // The last row measures from the final "TAIL" to the end of this text. A distance of 4, the
  // length of the word, means nothing follows it.
  std::string before = ai::fill_template(section["before_block"].get<std::string>(), {{"prev", "3"}, {"text", "TAIL"}});
  // Literals such as "\xff" "b" are split because a hex escape would otherwise take the b as
  // another digit.
  std::vector<Row> rows = {
      {"empty text", page_hash(""), "e3b0c44298fc1c149afb"},
      {"plain text", page_hash("abc"), "ba7816bf8f01cfea4141"},
      {"a bad byte is one question mark", page_hash("a\xff" "b"), "c2a7b64a2d2520047bfc"},
      {"a cut sequence is one question mark", page_hash("a\xe2\x82" "b"), page_hash("a?b")},
      {"kept hash of a version and a text", kept_hash("abcd1234", "x"), "4b1e2a38320c69981f9d"},
      {"a doubled brace is one brace", ai::fill_template("{{page}} is {page}", {{"page", "4"}}), "{page} is 4"},
      {"a value holding a name stays as it is", ai::fill_template("after: {text}", {{"text", "{page}"}}),
       "after: {page}"},
      {"the page before's tail comes last, naming its page",
       std::to_string(before.size() - before.rfind("TAIL")) + (before.find("3") != std::string::npos ? " 3" : ""),
       "4 3"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, row.want) << row.what;
}

TEST(TranslateFingerprints, OnlyTheThreeInstructionTextsMakeTheVersion) {
  Record section = ai::prompts().json["translate"];
  std::string shipped = instructions_version(section);
  EXPECT_EQ(shipped.size(), 8u);
  EXPECT_EQ(shipped, prompt_version());
  Record edited = section;
  // Neither the notes wording nor the excerpt length enters the version, so changing them keeps
  // earlier translations usable.
  edited["notes_block"] = "Other notes: {notes}";
  edited["context_chars"] = 10;
  EXPECT_EQ(instructions_version(edited), shipped);
  for (const char* key : {"system", "prompt", "pictures_prompt"}) {
    Record changed = section;
    // One added space is enough to change the version.
    changed[key] = changed[key].get<std::string>() + " ";
    EXPECT_NE(instructions_version(changed), shipped) << key;
    // The one-argument kept_hash must differ from a hash made with the edited instructions, or old
    // translations would be recalled for them.
    EXPECT_NE(kept_hash(instructions_version(changed), "page"), kept_hash("page")) << key;
  }
}

}  // namespace
}  // namespace oz::translate

// Typed language names: comparison forms, matching, resolving and the sentences.
#include "translate/languages.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "translate/bridge_translate.h"

namespace oz::translate {
namespace {

// A null `own` leaves the field out, so the list is also tested with languages that have no own
// name.
Record entry(const char* name, const char* own, std::vector<std::string> aliases) {
  Record e{{"name", name}, {"aliases", aliases}};
  if (own) e["own"] = own;
  return e;
}

// The order matters: tests use positions 0 and 1 directly, and the two Chinese entries are
// suggested in list order. Both carry the alias "chinese" to make that word ambiguous.
const std::vector<Language>& fixture() {
  static const std::vector<Language> list = language_list(Record{
      {"languages",
       Record::array({entry("English", "English", {"en", "eng"}), entry("French", "Fran\u00e7ais", {"fr"}),
                      entry("Spanish", "Espa\u00f1ol", {"es", "castilian"}),
                      entry("Chinese (Simplified)", nullptr, {"zh", "chinese"}),
                      entry("Chinese (Traditional)", nullptr, {"chinese"}),
                      entry("Norwegian Bokm\u00e5l", "norsk bokm\u00e5l", {"nb"}), entry("Tamil", nullptr, {})})},
      {"other_languages",
       Record::array({entry("Sami", nullptr, {}), entry("Old Church Slavonic Liturgical Tradition", nullptr, {})})}});
  return list;
}

// Puts both outcomes in one string, a name or "! " and the error message, so a table row can
// expect either.
std::string resolved(std::string_view typed) {
  try {
    return language(fixture(), typed).name;
  } catch (const UserError& e) {
    return std::string("! ") + e.what();
  }
}

TEST(LanguageNames, ComparisonFormsAndKeys) {
  // The a is followed by a separate combining ring. Case, accents, outer spaces and punctuation
  // go, and the hyphen becomes a space.
  EXPECT_EQ(language_key("  NORWEGIAN-Bokma\u030al!! "), "norwegian bokmal");
  EXPECT_EQ(language_key("\uff26\uff32"), "fr") << "full-width letters decompose";
  // Keys come in the order name, own name, aliases, each already in comparison form.
  EXPECT_EQ(fixture()[1].keys, (std::vector<std::string>{"french", "francais", "fr"}));
  // The own name "English" gives the same key as the name, so it appears once.
  EXPECT_EQ(fixture()[0].keys, (std::vector<std::string>{"english", "en", "eng"})) << "repeats dropped";
}

TEST(LanguageNames, FindsAndResolvesTypedTexts) {
  using Names = std::vector<std::string>;
  // This name is exactly 40 characters long, which is the length that typed text is cut to.
  std::string forty = "Old Church Slavonic Liturgical Tradition";
  struct Row {
    std::string typed;
    bool exact;
    Names names;
    std::string resolves;
  };
  // A row is exact only when the text picks out one language. "bok" finds a single name yet is
  // still just a suggestion, because it is only part of a word. "chinese" is a full alias but
  // belongs to two entries.
  std::vector<Row> rows = {
      {"FRANCAIS", true, {"French"}, "French"},
      {"norwegian-bokmal", true, {"Norwegian Bokm\u00e5l"}, "Norwegian Bokm\u00e5l"},
      {"Espa\u00f1ol", true, {"Spanish"}, "Spanish"},
      {"  castilian ", true, {"Spanish"}, "Spanish"},
      {"chinese", false, {"Chinese (Simplified)", "Chinese (Traditional)"},
       "! Did you mean Chinese (Simplified) or Chinese (Traditional)?"},
      {"bok", false, {"Norwegian Bokm\u00e5l"}, "! Did you mean Norwegian Bokm\u00e5l?"},
      {"fe", false, {}, "! There's no language called \u201c" "fe\u201d that Translate knows - check the spelling, "
                        "or choose one from the list."},
      {"spansh", false, {"Spanish"}, "! Did you mean Spanish?"},
      {"tami", false, {"Tamil", "Sami"}, "! Did you mean Tamil or Sami?"},
      {"s", false, {"Sami", "Spanish", "Chinese (Simplified)", forty},
       "! Did you mean Sami, Spanish or Chinese (Simplified)?"},
      {forty + "s", true, {forty}, forty},
      {" \t ", false, {}, "! Choose a language to translate into."},
  };
  for (const Row& row : rows) {
    Found found = find_languages(fixture(), row.typed);
    EXPECT_EQ(found.exact, row.exact) << row.typed;
    // Order is checked too: for "s", names starting with the letter come before names where a
    // later word does. For "tami", the name that begins with it comes before the near match. With
    // the extra "s", the 41-character text matches because its last character is cut off.
    EXPECT_EQ(found.names, row.names) << row.typed;
    EXPECT_EQ(resolved(row.typed), row.resolves) << row.typed;
  }
  // The last argument caps the number of names, so the second Chinese entry is dropped.
  EXPECT_EQ(find_languages(fixture(), "chinese", 1).names, Names{"Chinese (Simplified)"});
}

TEST(LanguageNames, SentencesForTextsThatAreNotOneLanguage) {
  // Four names go in, but the sentence offers only the first three.
  EXPECT_EQ(not_a_language("x", {"A", "B", "C", "D"}), "Did you mean A, B or C?");
  // 45 letters go in and 40 are quoted, which keeps a long paste from filling the message.
  std::string long_text(45, 'q');
  EXPECT_EQ(not_a_language(long_text, {}), "There's no language called \u201c" + std::string(40, 'q') +
                                               "\u201d that Translate knows - check the spelling, or choose one from "
                                               "the list.");
}

TEST(LanguageNames, ThePageCallAnswersANameOrSuggestions) {
  // These calls use the shipped list, not the fixture, which has no German, Arabic or Korean.
  EXPECT_EQ(language_answer("Deutsch"), (Record{{"language", "German"}}));
  EXPECT_EQ(language_answer("arab"), (Record{{"suggest", {"Arabic"}}, {"message", "Did you mean Arabic?"}}));
  // Blank text still has a "suggest" field, an empty list, so the answer keeps the same shape as
  // with suggestions.
  EXPECT_EQ(language_answer("  "),
            (Record{{"suggest", Record::array()}, {"message", "Choose a language to translate into."}}));
  EXPECT_EQ(language_name("\ud55c\uad6d\uc5b4"), "Korean");
}

TEST(LanguageNames, EveryShippedNameOwnNameAndAliasNamesItsLanguageAlone) {
  for (const Language& l : languages()) {
    // A missing tag reads as null and fails this check with the language's name, instead of
    // throwing.
    EXPECT_TRUE(l.entry.value("lang", Record()).is_string()) << l.name << " has a lang tag";
    // If two languages shared a key, it could lead back to only one of them, and the other would
    // fail here.
    for (const std::string& key : l.keys) EXPECT_EQ(language_name(key), l.name) << key;
  }
  // Unlike in the fixture, "chinese" has a single answer in the shipped list.
  const std::pair<const char*, const char*> typed[] = {
      {"Russian", "Russian"}, {"Русский", "Russian"},
      {"繁體中文", "Chinese (Traditional)"}, {"chinese", "Chinese (Simplified)"},
      {"Tiếng Việt", "Vietnamese"}, {"Indonesian", "Indonesian"}, {"Malay", "Malay"}, {"Čeština", "Czech"},
      {"Swedish", "Swedish"}, {"Danish", "Danish"}, {"Norwegian", "Norwegian"}, {"Finnish", "Finnish"},
      {"Magyar", "Hungarian"}, {"اردو", "Urdu"}, {"Kiswahili", "Swahili"}};
  for (auto [text, name] : typed) EXPECT_EQ(language_name(text), name) << text;
}

}  // namespace
}  // namespace oz::translate

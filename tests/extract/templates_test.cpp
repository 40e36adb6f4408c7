/*
 * Checks how a template of things to pull out is found by its id, built from labels a user typed,
 * or refused. template_for is the way in for most tests; failure_of turns its UserError into text,
 * and keys_of reduces fields or columns to their keys, so results compare as plain values. The
 * Slug tests call the key and heading helpers directly and pass one set of taken keys from call to
 * call, so the order of those calls matters.
 */
#include "extract/templates.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace oz::extract {
namespace {

// Returns an empty string when template_for succeeds, so a missing refusal shows up as a mismatch.
// Exceptions of other types pass through and fail the test.
std::string failure_of(std::string_view id, const Record& own = Record()) {
  try {
    template_for(id, own);
  } catch (const UserError& e) {
    return e.what();
  }
  return "";
}

std::vector<std::string> keys_of(const Record& items) {
  std::vector<std::string> keys;
  for (const Record& item : items) keys.push_back(item["key"]);
  return keys;
}

TEST(Templates, BuiltInsAreCompleteIndependentCopies) {
  Record first = template_for("invoice");
  // Changes one copy deeply, down to the columns; a second request must not see it.
  first["fields"][0]["label"] = "changed";
  first["rows"]["columns"].clear();
  Record second = template_for("invoice");
  EXPECT_EQ(second["fields"][0]["label"], "Supplier");
  EXPECT_EQ(second["rows"]["columns"].size(), 4u);
  for (const auto& [id, t] : built_in_templates().items()) {
    for (const Record& f : t["fields"]) EXPECT_TRUE(f.contains("type") && f.contains("merge")) << id;
    // A template may have no rows, so columns are checked just where rows is an object.
    if (t["rows"].is_object()) {
      for (const Record& c : t["rows"]["columns"]) EXPECT_TRUE(c.contains("type")) << id;
    }
  }
  Record all = template_for("all");
  EXPECT_EQ(all["label"], all_section()["label"]);
  EXPECT_TRUE(all["fields"].empty());
  EXPECT_TRUE(all["rows"].is_null());
  EXPECT_EQ(failure_of("receipts"), "Choose what to pull out.");
  EXPECT_EQ(failure_of(""), "Choose what to pull out.");
}

TEST(Templates, OwnFieldsAreCleanedAndKeyed) {
  // Seven entries leave four. The double space collapses, making the second a repeat; the blank
  // and the number 7 are dropped. "policy-number!" is another label with the same key, so it gets
  // _2, and "£%" has nothing usable and is named f3 as the third one kept.
  Record own = {{"labels", {"Policy number", "Policy  number", "policy-number!", " ", 7, "£%", "Total\u00a0\u202fdue "}}};
  Record t = template_for("own", own);
  EXPECT_EQ(t["id"], "own");
  EXPECT_EQ(t["label"], "Your own fields");
  EXPECT_TRUE(t["rows"].is_null());
  EXPECT_EQ(keys_of(t["fields"]), (std::vector<std::string>{"policy_number", "policy_number_2", "f3", "total_due"}));
  EXPECT_EQ(t["fields"][3]["label"], "Total due");
  EXPECT_EQ(t["fields"][0]["merge"], "first");

  Record many = {{"labels", Record::array()}};
  for (int i = 1; i <= 31; ++i) many["labels"].push_back("Field " + std::to_string(i));
  std::string long_label;
  // ß takes two bytes in UTF-8, so this shows that the limit of 80 counts characters and that none
  // is cut in half.
  for (int i = 0; i < 100; ++i) long_label += "ß";
  many["labels"][0] = long_label;
  Record kept = template_for("own", many);
  ASSERT_EQ(kept["fields"].size(), 30u);
  EXPECT_EQ(kept["fields"][29]["label"], "Field 30");
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "ß";
  EXPECT_EQ(kept["fields"][0]["label"], eighty);
  EXPECT_EQ(kept["fields"][0]["key"], "f1");
}

TEST(Templates, OwnListsHaveRowsAndAHeading) {
  // With a list the labels become columns and fields stays empty. Page turns into page_2 here, yet
  // stays page in the plain form below.
  Record t = template_for("own", {{"labels", {"Date", "Page", "Amount"}}, {"list", true}, {"one", " receipt "}});
  EXPECT_TRUE(t["fields"].empty());
  const Record& rows = t["rows"];
  EXPECT_EQ(rows["label"], "Receipts");
  EXPECT_EQ(rows["one"], "receipt");
  EXPECT_EQ(rows["hint"], "One row for each receipt, in the order printed.");
  EXPECT_EQ(keys_of(rows["columns"]), (std::vector<std::string>{"date", "page_2", "amount"}));

  Record plain = template_for("own", {{"labels", {"Page"}}, {"list", "yes"}});
  EXPECT_TRUE(plain["rows"].is_null()) << "only JSON true makes a list";
  EXPECT_EQ(plain["fields"][0]["key"], "page");

  Record fallback = template_for("own", {{"labels", {"Date"}}, {"list", true}, {"one", "  "}});
  EXPECT_EQ(fallback["rows"]["one"], extract_section()["own_rows_default"]);
}

TEST(Templates, OwnFieldsWithoutALabelAreRefused) {
  const std::string sentence = "Type the names of what to pull out, one on each line.";
  // Covers no record, a record that is just text, labels that aren't a list, blank labels, labels
  // that aren't text, and none given.
  for (const Record& own : {Record(), Record("Date"), Record{{"labels", "Date"}}, Record{{"labels", {" ", "\t"}}},
                            Record{{"labels", {1, nullptr}}}, Record{{"list", true}}})
    EXPECT_EQ(failure_of("own", own), sentence) << own.dump();
}

TEST(Slug, MakesUniqueKeys) {
  // The number passed last is used when a label has no usable character, as in f4. Letters outside
  // ASCII act as separators, so "öß" gives one underscore, and keys end at 40 characters.
  std::set<std::string> taken;
  EXPECT_EQ(slug("Opening Balance (£)", taken, 1), "opening_balance");
  EXPECT_EQ(slug("opening-balance", taken, 2), "opening_balance_2");
  EXPECT_EQ(slug("Opening balance!", taken, 3), "opening_balance_3");
  EXPECT_EQ(slug("£%", taken, 4), "f4");
  EXPECT_EQ(slug("Größe", taken, 5), "gr_e");
  EXPECT_EQ(slug(std::string(50, 'a') + " b", taken, 6), std::string(40, 'a'));
  EXPECT_EQ(taken.size(), 6u);
}

TEST(Slug, RowsHeading) {
  // The first letter is raised, even É, and the rest lowered. An s is added unless the word ends
  // in one; empty stays empty.
  struct Case {
    const char* one;
    const char* heading;
  } cases[] = {{"invoice", "Invoices"}, {"bank ATMs", "Bank atms"}, {"receipt", "Receipts"},
               {"éclair", "Éclairs"}, {"x", "Xs"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(rows_heading(c.one), c.heading) << c.one;
}

}  // namespace
}  // namespace oz::extract

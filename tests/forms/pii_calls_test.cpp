// Finding personal details in a pdfTeX letter, removing the ticked ones for good (read back
// with Poppler), and the doubtful ones put to a fake decisions service on loopback.
#include <cstdlib>

#include "ai/ai_settings.h"
#include "ai/secrets.h"
#include "base/text.h"
#include "forms/details.h"
#include "shell/files/places.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/editing/edit_fixture.h"
#include "tests/forms/forms_fixture.h"
#include "tests/support/fake_ai.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// Opens a short letter, scans it for personal details, passes chosen finds to the removal call and
// reads a saved copy back as text. The stored name goes in before the scan, since that is what
// marks finds as the person's own. Undo counts show whether a call changed the document. The last
// test moves from no provider, to a provider without consent, to consent, and checks at each stage
// what reached the fake server.
class PiiTest : public EditCalls {
 protected:
  void SetUp() override {
    fresh_forms_store();
    forms::details_set({{"last_name", "Pemberton"}, {"first_name", "Ann"}}, Record());
    // Tight leading: the lines touch, so a whole-box removal would take letters of both.
    Record opened = call("open_file", Record::array({pdflatex_pdf({"\\noindent\\baselineskip=9pt "
                                                                   "Dear Mrs Pemberton,\\\\\n"
                                                                   "IBAN GB82 WEST 1234 5698 7654 32 here\\\\\n"
                                                                   "Card 4111 1111 1111 1112\\\\\n"
                                                                   "Send to SW1A 1AA today"})
                                                          .string()}));
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
  }
  Record scan(Record args = Record::array({false})) {
    // The default argument asks for patterns alone. A failed scan is noted but still returned,
    // because ASSERT can't be used in a function with a result.
    Record found = call("pii_scan", args);
    EXPECT_FALSE(found.contains("error")) << found.dump();
    return found;
  }
  // Saves anew on each call and reads the file, not the open document, so it shows what someone
  // who receives the file could extract.
  std::string saved_text() { return checker_output({"pdftotext", "-layout", save_copy().string(), "-"}); }
};

Record by_kind(const Record& items, const std::string& kind) {
  // Gives the first find of a kind, or a null Record when there is none, which is how a test asks
  // for absence.
  for (const Record& item : items)
    if (item["kind"] == kind) return item;
  return Record();
}

TEST_F(PiiTest, FindsAreRemovedForGoodInOneStep) {
  Record found = scan();
  EXPECT_EQ(found["details_saved"], true);
  EXPECT_EQ(by_kind(found["items"], "iban")["text"], "GB82 WEST 1234 5698 7654 32");
  // The letter says "Mrs Pemberton" without the first name, so the surname matches by itself and
  // the full name doesn't.
  EXPECT_EQ(by_kind(found["items"], "yours")["label"], "Your surname");
  EXPECT_TRUE(by_kind(found["items"], "card").is_null()) << "the card fails the Luhn test";
  // This is the pattern's own confidence, low enough to be put to the decisions service in the
  // last test.
  EXPECT_DOUBLE_EQ(by_kind(found["items"], "postcode")["conf"].get<double>(), 0.7);

  size_t steps = undo_steps();
  Record done = call("pii_redact", Record::array({Record::array({by_kind(found["items"], "iban")})}));
  ASSERT_FALSE(done.contains("error")) << done.dump();
  EXPECT_EQ(done["status"], "Removed 1 item for good - the text is gone from the file, not just covered. Save to keep it.");
  // Removing from the page and from the stored texts must count as a single step, so that one undo
  // brings everything back.
  EXPECT_EQ(undo_steps(), steps + 1);
  std::string text = saved_text();
  EXPECT_EQ(text.find("WEST"), std::string::npos) << text;
  // The words beside the IBAN and the lines touching it above and below must survive, so the
  // removal has to follow the letters and not their full boxes.
  for (const char* kept : {"Dear Mrs Pemberton,", "IBAN", "here", "Card 4111 1111 1111 1112"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;

  call("undo");
  EXPECT_NE(saved_text().find("GB82 WEST"), std::string::npos);
}

// The person's own name leaves the stored texts in the forms names take there: any case,
// surname first, and the surname alone; other words stay.
class PiiOwnName : public EditCalls {};

TEST_F(PiiOwnName, TheFullNameLeavesTheMetadataInEveryFormAndTheSurnameWithIt) {
  fresh_forms_store();
  forms::details_set({{"first_name", "Marta"}, {"last_name", "Kowalski"}}, Record());
  // The page has the name once in its usual form. The capitals, the surname-first form and the
  // lone surname are in the metadata, where the scan's item has no rectangle to point at.
  fs::path pdf = pdflatex_pdf({"\\noindent Prepared by Marta Kowalski for the board."},
                              "\\usepackage{hyperref}\n\\hypersetup{pdfauthor={MARTA KOWALSKI},"
                              "pdfkeywords={Kowalski, Marta; Kowalski; budget}}\n");
  ASSERT_FALSE(call("open_file", Record::array({pdf.string()})).contains("error"));
  Record found = call("pii_scan", Record::array({false}));
  Record name = by_kind(found["items"], "yours");
  ASSERT_EQ(name["label"], "Your full name") << found.dump();
  // A single item is ticked, the full name, yet the lone surname in the keywords has to go with
  // it.
  ASSERT_FALSE(call("pii_redact", Record::array({Record::array({name})})).contains("error"));
  std::string info = checker_output({"pdfinfo", save_copy().string()});
  // Lower-casing first lets one search cover "KOWALSKI" and "Kowalski".
  EXPECT_EQ(ascii_lower(info).find("kowalski"), std::string::npos) << info;
  EXPECT_NE(info.find("budget"), std::string::npos) << info;
}

TEST_F(PiiTest, BadItemsGetASentenceAndChangeNothing) {
  Record iban = by_kind(scan()["items"], "iban");
  // Two copies of a good find, each spoiled in one field: a page beyond the letter's end, and text
  // where a rectangle belongs.
  Record elsewhere = iban, broken = iban;
  elsewhere["page"] = 4;
  broken["rect"] = "wide";
  size_t steps = undo_steps();
  EXPECT_EQ(call("pii_redact", Record::array({Record::array()}))["error"], "Tick at least one item to remove.");
  // The good item comes first, so a call that removed items as it went would already have changed
  // the document before meeting the bad one. Unchanged undo steps show that the list is checked
  // beforehand.
  EXPECT_EQ(call("pii_redact", Record::array({Record::array({iban, elsewhere})}))["error"], "That page doesn't exist.");
  EXPECT_TRUE(call("pii_redact", Record::array({Record::array({iban, broken})})).contains("error"));
  EXPECT_EQ(undo_steps(), steps);
  EXPECT_NE(saved_text().find("GB82 WEST"), std::string::npos);
}

TEST_F(PiiTest, DoubtfulFindsLeaveOnlyWithConsentAndWithoutDigits) {
  fake_ai::Server relay("127.0.0.2");
  relay.set_relay("relay-code-1", fake_ai::Json::object());
  // The same code is given to the server and to the secret store, so a missing code can't be the
  // reason that nothing is sent.
  ai::secrets().set("relay", "relay-code-1");

  // No provider named: nothing is sent, the patterns' confidences stand.
  Record found = scan(Record::array({true}));
  EXPECT_EQ(found["ai_used"], false);
  EXPECT_TRUE(relay.requests(fake_ai::Route::decisions).empty());

  ai::ai_update([&](Record& cfg) {
    // A provider and its address are now set, but no consent. The scan must still answer from the
    // patterns, with a note in place of a request.
    cfg = ai::apply_patch(cfg, {{"enabled", true}, {"decide", {{"provider", "relay"}}}, {"base_urls", {{"relay", relay.url()}}}});
  });
  found = scan(Record::array({true}));
  EXPECT_EQ(found["ai_used"], false);
  EXPECT_TRUE(found["ai_note"].is_string());
  EXPECT_TRUE(relay.requests(fake_ai::Route::decisions).empty()) << "no consent yet";

  // The service knows an item as "c" and its id: the item with id 3 would be asked about as "c3".
  std::string id = "c" + std::to_string(by_kind(found["items"], "postcode")["id"].get<int>());
  relay.set_decisions({{id, {{"noul", 0.234}}}});
  // The second true gives consent. It is remembered in the settings, as the last line of the test
  // checks.
  found = scan(Record::array({true, true}));
  EXPECT_EQ(found["ai_used"], true) << found.dump();
  Record postcode = by_kind(found["items"], "postcode");
  // The answer 0.234 replaces the pattern's 0.7 and is rounded to two decimals.
  EXPECT_DOUBLE_EQ(postcode["conf"].get<double>(), 0.23);
  EXPECT_EQ(postcode["ai"], true);
  EXPECT_EQ(by_kind(found["items"], "iban")["ai"], false) << "sure finds are not asked about";
  auto sent = relay.requests(fake_ai::Route::decisions);
  // One request in all, so the two earlier scans sent nothing. ASSERT stops the test before
  // sent[0] could be read from an empty list.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].json["questions"].contains(id));
  // Digits become "#" while the letters and the surrounding words stay, which leaves the service
  // enough context to judge by.
  EXPECT_EQ(sent[0].json["state"]["items"][id], "Send to SW#A #AA today");
  EXPECT_EQ(sent[0].body.find("1AA"), std::string::npos) << sent[0].body;
  EXPECT_EQ(ai::ai_cfg()["consent"]["relay"], true);
}

}  // namespace
}  // namespace oz::test

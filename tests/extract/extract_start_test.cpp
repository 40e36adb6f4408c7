// The two page calls of an AI job on a real document through the fake service: what is offered
// and estimated, what a start records, and the job's results with their missed-figure lines.
#include <gtest/gtest.h>

#include <fstream>

#include "ai/ai_settings.h"
#include "shell/app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/document/raw_pdf.h"
#include "tests/ai/ai_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace oz::test {
namespace {

using fake_ai::Route;

// A one-page PDF printing the lines in Helvetica.
std::string lines_pdf(const std::vector<std::string>& lines) {
  // TL sets a leading of 16 and the ' operator moves down one line before it shows its string, so
  // the first line lands at 760 - 16 = 744. Text goes into the PDF strings unescaped, so callers
  // must not pass a backslash or an unbalanced bracket.
  std::string stream = "BT /F1 11 Tf 72 760 Td 16 TL\n";
  for (const std::string& l : lines) stream += "(" + l + ") '\n";
  stream += "ET\n";
  // The references 2 0 R to 5 0 R count on each object's place in this list, so reordering it
  // breaks the page tree. Length is taken from the finished stream, closing newline included.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream"};
  return raw_pdf(objects);
}

// Each test gets a fresh bridge with the statement open and a canned answer waiting, but AI still
// off; a test that needs it calls turn_on itself.
class ExtractStartTest : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    std::ofstream(dir / "statement.pdf", std::ios::binary)
        << lines_pdf({"Opening balance 100.00", "1 May Coffee 12.00 88.00", "2 May Rent 40.00 48.00",
                      "Closing balance 48.00"});
    Record opened = call("open_file", Record::array({(dir / "statement.pdf").string()}));
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
    // The rent's balance misread as 4,804.00.
    Record answer = {{"fields", {{"opening_balance", {{"value", "100.00"}, {"page", 1}}},
                                 {"closing_balance", {{"value", "48.00"}, {"page", 1}}}}},
                     {"rows", {{{"date", "1 May"}, {"description", "Coffee"}, {"money_in", ""}, {"money_out", "12.00"},
                                {"balance", "88.00"}, {"page", 1}},
                               {{"date", "2 May"}, {"description", "Rent"}, {"money_in", ""}, {"money_out", "40.00"},
                                {"balance", "4,804.00"}, {"page", 1}}}},
                     {"doubts", Record::array()}};
    // The answer is captured by copy because the handler runs after SetUp has returned. Routes
    // other than chat are declined with nullopt.
    fake.respond([answer](Route route, const fake_ai::Request&) -> std::optional<fake_ai::Reply> {
      if (route != Route::chat) return std::nullopt;
      return fake_ai::text_reply(route, answer.dump());
    });
  }
  Record call(const std::string& name, Record args = Record::array()) { return bridge->tab_call(nullptr, name, args); }
  void turn_on() {
    use("openai", "/v1");
    set({{"models", {{"openai", "model-a"}}}});
  }

  // Declared before the bridge so that it is destroyed after it: the folder outlives the bridge
  // that has a file from it open.
  TempDir dir{"extract-start"};
  std::unique_ptr<Bridge> bridge = make_bridge();
};

TEST_F(ExtractStartTest, WithoutAiTheOptionsKeepTheTemplatesAndAStartSendsAndSavesNothing) {
  Record options = call("extract_options");
  EXPECT_EQ(options["ai"], false);
  EXPECT_EQ(options["ai_note"], "Turn on the AI assistant in Settings to pull out statements, invoices and payslips.");
  EXPECT_EQ(options["page_count"], 1);
  EXPECT_EQ(options["templates"].size(), 3u);
  EXPECT_TRUE(options["estimates"].empty());
  // Taken before the refused start, so the comparison below would show consent or any other
  // setting written on the way to the error.
  Record before = ai::ai_cfg();
  EXPECT_EQ(call("extract_start", Record::array({"bank_statement"}))["error"],
            "The AI assistant is switched off. Turn it on in Settings.");
  EXPECT_EQ(ai::ai_cfg(), before);
  EXPECT_TRUE(fake.requests(Route::chat).empty());
}

TEST_F(ExtractStartTest, AStartRecordsConsentAndTheResultsFlagAFigureNotPrinted) {
  turn_on();
  Record options = call("extract_options");
  ASSERT_EQ(options["ai"], true) << options.dump();
  EXPECT_EQ(options["consent"], false);
  EXPECT_EQ(options["estimates"]["bank_statement"]["parts"], 1);
  EXPECT_FALSE(options["estimates"]["bank_statement"].contains("gbp"));
  for (const char* id : {"all", "invoice", "payslip", "own", "own_list"}) EXPECT_TRUE(options["estimates"].contains(id)) << id;

  // An unknown template must be refused before anything is sent: the count of one chat request at
  // the end covers this call as well as the good start.
  EXPECT_NE(call("extract_start", Record::array({"no_such"})).value("error", ""), "");
  Record started = call("extract_start", Record::array({"bank_statement"}));
  ASSERT_FALSE(started.contains("error")) << started.dump();
  EXPECT_EQ(started["parts"], 1);
  EXPECT_EQ(started["model"], "model-a");
  EXPECT_EQ(ai::ai_cfg()["consent"]["openai"], true);
  Record status;
  // The lambda keeps the last status it fetched, so the checks below read the finished job without
  // asking again.
  ASSERT_TRUE(wait_until([&] {
    status = call("extract_status", Record::array({started["job"]}));
    return status["done"] == true;
  }));
  ASSERT_TRUE(status["problem"].is_null()) << status.dump();
  const Record& result = status["result"];
  EXPECT_EQ(result["provider"], started["provider"]);
  EXPECT_EQ(result["rows"].size(), 2u);
  EXPECT_FALSE(result["checks"].empty());
  // The other figures, such as 88.00 and the closing 48.00, are printed on the page as given. The
  // misread 4,804.00 is the one left to flag, and its row is named by its date.
  ASSERT_EQ(result["missed"].size(), 1u) << result["missed"].dump();
  EXPECT_EQ(result["missed"][0]["text"], "4,804.00 (Bank statement, \"2 May\") isn't printed on page 1 - check it.");
  EXPECT_EQ(fake.requests(Route::chat).size(), 1u);
}

}  // namespace
}  // namespace oz::test

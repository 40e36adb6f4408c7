// The Ask calls against the fake services: the preview, the streamed answer, the conversation
// kept with the document, Think it through, the history sent, pages read here and resets.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai/ai_calls.h"
#include "ai/docprep/doc_prep.h"
#include "base/files.h"
#include "document/model/pdf_model.h"
#include "shell/app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/ai/ai_fixture.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;
using fake_ai::Reply;
using fake_ai::Route;

class AskCalls : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    ai::clear_prep_caches();
    use("openai", "/v1");
    set({{"models", {{"openai", "model-a"}}}});
  }

  Record call(const std::string& name, Record args = Record::array()) { return bridge->tab_call(nullptr, name, args); }
  void open(const fs::path& file) {
    Record opened = call("open_file", Record::array({file.string()}));
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
  }
  fs::path three_pages() {
    return pdflatex_pdf({"First page: the rent is 900 a month.", "Second page: the deposit is 1800.",
                         "Third page: pay by 1 May 2027."});
  }
  // Polls until the job is done.
  Record wait(const std::string& job) {
    for (int i = 0; i < 1000; ++i) {
      Record s = call("ai_status", Record::array({job}));
      if (s.value("done", false) || s.contains("error")) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the job never ended";
    return {};
  }
  Record ask(Record args) {
    Record started = call("ai_ask", args);
    EXPECT_TRUE(started.contains("job")) << started.dump();
    return wait(started.value("job", ""));
  }

  TempDir dir{"ask"};
  std::unique_ptr<Bridge> bridge = make_bridge();
};

TEST_F(AskCalls, PreviewShowsWhatWouldBeSentAndSendsNothing) {
  open(three_pages());
  Record p = call("ai_preview", Record::array({"summary"}));
  ASSERT_FALSE(p.contains("error")) << p.dump();
  EXPECT_EQ(p["provider"], "OpenAI");
  EXPECT_EQ(p["model"], "model-a");
  EXPECT_EQ(p["pages"], "1-3");
  EXPECT_EQ(p["partial"], false);
  EXPECT_EQ(p["page_count"], 3);
  EXPECT_EQ(p["consent"], false);
  EXPECT_EQ(p["pictures"], "");
  EXPECT_EQ(p["ocr"], "");
  std::string text = p["text"];
  EXPECT_EQ(text.rfind("<document name=\"", 0), 0u) << text;
  EXPECT_NE(text.find("<page number=\"3\">\nThird page: pay by 1 May 2027."), std::string::npos) << text;
  EXPECT_EQ(p["chars"].get<size_t>(), text.size());
  EXPECT_EQ(p["prompt"], ai::prompts().modes.at("summary"));
  EXPECT_TRUE(fake.all_requests().empty());
}

TEST_F(AskCalls, AnswerStreamsInAndJoinsTheKeptConversation) {
  fs::path pdf = three_pages();
  open(pdf);
  Reply slow;
  slow.content_type = "text/event-stream";
  slow.events = fake_ai::openai_events({"The rent ", "is 900."});
  slow.delay_ms = 300;
  fake.push(Route::chat, slow);
  Record started = call("ai_ask", Record::array({"ask", "What is the rent?", nullptr, 0}));
  ASSERT_EQ(started["pages"], "1-3");
  std::string job = started["job"];
  EXPECT_EQ(job.size(), 12u);
  Record first = Record::object();
  for (int i = 0; i < 500 && first.value("text", "").empty(); ++i) {
    first = call("ai_status", Record::array({job}));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(first["text"], "The rent ") << "the first piece shows while the rest is on its way";
  EXPECT_EQ(first["done"], false);
  Record end = wait(job);
  EXPECT_EQ(end["text"], "The rent is 900.");
  EXPECT_TRUE(end["problem"].is_null());
  ASSERT_TRUE(end.contains("elapsed_s"));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(call("ai_status", Record::array({job}))["elapsed_s"], end["elapsed_s"]) << "elapsed time stops at the end";
  // What went out: the document in the system text, the question last; consent recorded.
  auto sent = fake.requests(Route::chat).back().json;
  EXPECT_NE(sent["messages"][0]["content"].get<std::string>().find("<page number=\"1\">"), std::string::npos);
  EXPECT_EQ(sent["messages"].back()["content"], "What is the rent?");
  EXPECT_EQ(ai::ai_settings_get()["cfg"]["consent"]["openai"], true);
  // Reopened in a new run of the application, the conversation is back.
  bridge = make_bridge();
  open(pdf);
  Record history = call("ai_history");
  ASSERT_EQ(history["turns"].size(), 1u) << history.dump();
  EXPECT_EQ(history["kept"], true);
  EXPECT_EQ(history["turns"][0]["label"], "What is the rent?");
  EXPECT_EQ(history["turns"][0]["answer"], "The rent is 900.");
  EXPECT_FALSE(history["turns"][0].contains("prompt"));
}

TEST_F(AskCalls, PasswordProtectedDocumentKeepsNothing) {
  fs::path pdf = dir / "locked.pdf";
  write_bytes(pdf, protected_pdf("secret", 2));
  Record opened = call("open_file", Record::array({pdf.string()}));
  if (opened.value("needs_password", false)) call("unlock", Record::array({"secret"}));
  ASSERT_TRUE(bridge->tab().model) << opened.dump();
  Record end = ask(Record::array({"ask", "Anything?"}));
  EXPECT_EQ(end["text"], "You asked: Anything?");
  Record history = call("ai_history");
  EXPECT_EQ(history["turns"].size(), 1u);
  EXPECT_EQ(history["kept"], false);
}

TEST_F(AskCalls, ThinkItThroughReplacesTheAnswerAndHistoryIsCut) {
  open(three_pages());
  ask(Record::array({"ask", "Question 1"}));
  ask(Record::array({"ask", "Question 1", nullptr, nullptr, true, true}));
  Record history = call("ai_history");
  ASSERT_EQ(history["turns"].size(), 1u) << "the redo replaced its own turn";
  EXPECT_EQ(history["turns"][0]["think"], true);
  EXPECT_EQ(fake.requests(Route::chat).back().json["messages"].size(), 2u) << "system and the question only";
  for (int q = 2; q <= 6; ++q) ask(Record::array({"ask", "Question " + std::to_string(q)}));
  auto sent = fake.requests(Route::chat).back().json["messages"];
  // System, the last 8 messages (starting with a question), then the new question.
  ASSERT_EQ(sent.size(), 10u) << sent.dump();
  EXPECT_EQ(sent[1]["role"], "user");
  EXPECT_EQ(sent[1]["content"], "Question 2");
  EXPECT_EQ(sent.back()["content"], "Question 6");
}

TEST_F(AskCalls, ResetDuringAJobLeavesTheConversationEmpty) {
  open(three_pages());
  Reply slow;
  slow.content_type = "text/event-stream";
  slow.events = fake_ai::openai_events({"late ", "answer"});
  slow.delay_ms = 300;
  fake.push(Route::chat, slow);
  Record started = call("ai_ask", Record::array({"ask", "Slow one"}));
  EXPECT_EQ(call("ai_reset_chat")["ok"], true);
  Record end = wait(started["job"]);
  EXPECT_EQ(end["text"], "late answer");
  EXPECT_EQ(call("ai_history")["turns"].size(), 0u);
}

TEST_F(AskCalls, CancelWhileReadingPagesHereSendsNothing) {
  set({{"models", {{"openai", "mercury-coder"}}}});  // a model that reads no pictures
  PdfModel prose(pdflatex_pdf({"A scanned letter about the rent of 900 a month."}));
  write_bytes(dir / "scan.jpg", prose.render_jpeg(0, 2, 85));
  fs::path scan = dir / "scan.pdf";
  run_program({"/usr/bin/img2pdf", (dir / "scan.jpg").string(), (dir / "scan.jpg").string(), "-o", scan.string()}, 60);
  open(scan);
  Record p = call("ai_preview", Record::array({"summary"}));
  EXPECT_EQ(p["ocr"], "1-2");
  EXPECT_NE(p["text"].get<std::string>().find("[Text read on this PC from the pictures of pages 1-2]"), std::string::npos);
  Record started = call("ai_ask", Record::array({"summary"}));
  std::string job = started["job"];
  for (int i = 0; i < 2000; ++i) {
    if (call("ai_status", Record::array({job}))["progress"].get<std::string>().find("Reading page 1") == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  call("ai_cancel", Record::array({job}));
  Record end = wait(job);
  EXPECT_EQ(end["cancelled"], true);
  EXPECT_TRUE(fake.requests(Route::chat).empty());
}

TEST_F(AskCalls, CardThroughAServiceRefusingTheShapeStillComesAndGoesToTheCalendar) {
  open(pdflatex_pdf({"City Water, 1 High Street. Please pay EUR 3,210.55 by 1st March 2027. Account AB-12."}));
  Reply refused;
  refused.status = 400;
  refused.body = fake_ai::openai_error("response_format is not supported");
  fake.push(Route::chat, refused);
  Reply card;
  card.content_type = "text/event-stream";
  card.events = fake_ai::openai_events({"Here it is: {\"from\": {\"text\": \"City Water\", \"page\": 1}, ",
                                        "\"deadline\": {\"date\": \"2027-03-01\", \"text\": \"\", \"page\": 1}, "
                                        "\"amount\": {\"text\": \"3210.55\", \"page\": 1}}"});
  fake.push(Route::chat, card);
  Record end = ask(Record::array({"card"}));
  ASSERT_TRUE(end["problem"].is_null()) << end.dump();
  EXPECT_EQ(end["card"]["deadline"]["text"], "1 March 2027");
  EXPECT_EQ(end["card"]["deadline"]["found"], true);
  EXPECT_EQ(end["card"]["amount"]["found"], true);
  auto sent = fake.requests(Route::chat);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].json["response_format"]["json_schema"]["name"], "letter_card");
  EXPECT_FALSE(sent[1].json.contains("response_format"));
  EXPECT_NE(sent[1].json["messages"].back()["content"].get<std::string>().find("The JSON, in exactly this shape:\n{\"from\": "),
            std::string::npos);
  EXPECT_EQ(call("ai_history")["turns"][0]["card"]["from"]["text"], "City Water");
  // Add to calendar hands the file to the system's opener (a fake xdg-open on PATH).
  fs::path bin = dir / "bin", seen = dir / "opened.txt";
  fs::create_directories(bin);
  write_bytes(bin / "xdg-open", "#!/bin/sh\ncp \"$1\" " + seen.string() + "\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  std::string path = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  Record added = call("ai_card_calendar", Record::array({end["card"]}));
  for (int i = 0; i < 200 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(added["ok"], true) << added.dump();
  EXPECT_EQ(fs::path(added["path"].get<std::string>()).filename().string().find(" - deadline.ics") != std::string::npos, true);
  EXPECT_NE(read_file(seen).find("DTSTART;VALUE=DATE:20270301\r\n"), std::string::npos);
  Record no_date = end["card"];
  no_date["deadline"]["date"] = "";
  EXPECT_EQ(call("ai_card_calendar", Record::array({no_date}))["error"], "This letter has no deadline to add.");
}

TEST_F(AskCalls, BadInputGetsItsSentenceAndSendsNothing) {
  EXPECT_EQ(call("ai_ask", Record::array({"ask", "Hi"}))["error"], "No document is open.");
  open(three_pages());
  struct Case {
    Record args;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {Record::array({"ask", "   "}), "Type a question first."},
      {Record::array({"explain", "", "  "}), "Select some text first, then choose Explain."},
  };
  for (const auto& c : cases) EXPECT_EQ(call("ai_ask", c.args)["error"], c.sentence) << c.args.dump();
  EXPECT_EQ(call("ai_status", Record::array({"nosuchjob"}))["error"], "That answer is no longer available.");
  EXPECT_EQ(call("ai_cancel", Record::array({"nosuchjob"}))["ok"], true);
  set({{"enabled", false}});
  EXPECT_EQ(call("ai_ask", Record::array({"ask", "Hi"}))["error"],
            "The AI assistant is switched off. Turn it on in Settings.");
  EXPECT_TRUE(fake.all_requests().empty());
}

}  // namespace
}  // namespace oz::test

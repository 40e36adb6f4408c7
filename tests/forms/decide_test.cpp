// AI matching of the boxes the rules can't place: quick decisions through the relay and the
// chat way, against the fake services on loopback.
#include "ai/ai_calls.h"
#include "ai/ai_settings.h"
#include "ai/rules.h"
#include "ai/secrets.h"
#include "forms/decide.h"
#include "tests/forms/forms_fixture.h"
#include "tests/support/fake_ai.h"

namespace oz::test {
namespace {

using fake_ai::Json;
using fake_ai::Reply;
using fake_ai::Route;

// Both the relay without an address and the openrouter provider without a stored key are expected
// to refuse with this one sentence.
const std::string NEEDS_KEY = "Quick decisions needs its key - add your OpenRouter key in Settings \u2192 AI assistant.";

// Box k gets number 1000 + k, the key its match comes back under. The 70 x's make a label of 75
// characters or more, long enough to show the cut at 60 in a question. The result depends on n
// alone, so a test can build the same boxes again to compare.
std::vector<forms::AskedBox> boxes(int n) {
  std::vector<forms::AskedBox> out;
  for (int k = 0; k < n; ++k) out.push_back({1000 + k, "Box " + std::to_string(k) + std::string(70, 'x'), "near " + std::to_string(k)});
  return out;
}

class DecideTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    fake.set_relay("relay-code-1", Json::object());
  }
  void settings(const Record& patch) { ai::ai_update([&](Record& cfg) { cfg = ai::apply_patch(cfg, patch); }); }
  // The key stored here is the code SetUp gave the fake service, so a refusal in these tests comes
  // from the address, the queued reply or the provider chosen.
  void use_relay(const std::string& address) {
    settings({{"enabled", true}, {"decide", {{"provider", "relay"}}}, {"base_urls", {{"relay", address}}}});
    ai::secrets().set("relay", "relay-code-1");
  }
  fake_ai::Server fake{"127.0.0.2"};
};

TEST_F(DecideTest, AsksTheFirst400AndTakesSureChoices) {
  // The slash at the end must not be doubled: the path checked below is /decisions.
  use_relay(fake.url() + "/");
  // A choice is taken from 0.6 up: b0 at 0.6 is in, b1 at 0.59 is out. b3 has no probability for
  // its own choice, so its confidence of 0.8 counts. b2 says none, b4 names no known detail, b5
  // gives no certainty, and b420 lies past the 400 boxes asked about.
  fake.set_decisions({{"b0", {{"choice", "employer"}, {"probabilities", {{"employer", 0.6}}}}},
                      {"b1", {{"choice", "employer"}, {"probabilities", {{"employer", 0.59}}}}},
                      {"b2", {{"choice", "none"}, {"probabilities", {{"none", 0.99}}}}},
                      {"b3", {{"choice", "job_title"}, {"probabilities", {{"employer", 0.1}}}, {"confidence", 0.8}}},
                      {"b4", {{"choice", "bogus"}, {"confidence", 0.99}}},
                      {"b5", {{"choice", "email"}}},
                      {"b420", {{"choice", "email"}, {"confidence", 0.99}}}});
  auto matches = forms::ai_match_labels(boxes(450));
  ASSERT_TRUE(matches);
  EXPECT_EQ(*matches, (std::map<int, std::string>{{1000, "employer"}, {1003, "job_title"}}));

  auto sent = fake.requests(Route::decisions);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/decisions");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer relay-code-1");
  EXPECT_EQ(sent[0].json["model"], "openrouter/decide-1");
  EXPECT_EQ(sent[0].json["state"]["boxes"].size(), 450u);
  EXPECT_EQ(sent[0].json["state"]["boxes"]["b7"], (Json{{"label", boxes(8)[7].label}, {"printed_near_box", "near 7"}}));
  ASSERT_EQ(sent[0].json["questions"].size(), 400u);
  const Json& q = sent[0].json["questions"]["b0"];
  EXPECT_EQ(q["type"], "choice");
  EXPECT_EQ(q["instructions"], "Which of my saved details belongs in form box b0 (labelled \u201c" +
                                   boxes(1)[0].label.substr(0, 60) + "\u201d)?");
  EXPECT_EQ(q["criteria"].size(), 22u);
  EXPECT_EQ(q["criteria"]["none"], "None of these - leave it empty");
}

TEST_F(DecideTest, FailuresAreSentences) {
  use_relay(fake.url());
  // The expected sentence is built with friendly_http itself, so what is tested is that the
  // status, body, provider and full address reach it unchanged.
  for (int status : {401, 429, 500}) {
    Reply r;
    r.status = status;
    r.body = R"({"error":{"message":"nope"}})";
    fake.push(Route::decisions, r);
    EXPECT_EQ(refusal_of([] { forms::ai_match_labels(boxes(1)); }),
              ai::friendly_http(status, r.body, "relay", fake.url() + "/decisions"))
        << status;
  }
  use_relay(fake_ai::refused_url());
  EXPECT_EQ(refusal_of([] { forms::ai_match_labels(boxes(1)); }),
            "Can't reach the quick-decisions service - check the internet connection.");
  use_relay("");
  EXPECT_EQ(refusal_of([] { forms::ai_match_labels(boxes(1)); }), NEEDS_KEY);
  settings({{"enabled", true}, {"decide", {{"provider", "openrouter"}}}});
  EXPECT_EQ(refusal_of([] { forms::ai_match_labels(boxes(1)); }), NEEDS_KEY);
  EXPECT_EQ(fake.requests(Route::decisions).size(), 3u) << "nothing sent without an address and a key";

  // A service that takes the request and then says nothing.
  use_relay(fake.url());
  Reply stall;
  stall.silent_ms = 60000;
  fake.push(Route::decisions, stall);
  // The wait outlives this call, so it is shortened to 0.3 seconds against a silence of 60, then
  // set to 30 before anything is checked.
  forms::set_decide_wait(0.3);
  std::string stalled = refusal_of([] { forms::ai_match_labels(boxes(1)); });
  forms::set_decide_wait(30);
  EXPECT_EQ(stalled, "Can't reach the quick-decisions service - check the internet connection.");

  // Switched off is no failure: the call gives back no map at all and refuses nothing.
  settings({{"enabled", false}});
  EXPECT_FALSE(forms::ai_match_labels(boxes(1)));
}

TEST_F(DecideTest, TheChatWayReadsTheJsonInsideTheReply) {
  settings({{"enabled", true}, {"provider", "openai"}, {"models", {{"openai", "model-a"}}}, {"base_urls", {{"openai", fake.url() + "/v1"}}}});
  ai::secrets().set("openai", "sk-test-key-1");
  Reply r;
  r.content_type = "text/event-stream";
  // The JSON is split over two events with talk around it, so the pieces must be joined before it
  // is looked for. Only "0" counts: "1" is none, "x" is no number, "2" names no known detail, and
  // "180" is past the 150 boxes listed.
  r.events = fake_ai::openai_events({"Sure! {\"0\": \"first_name\", \"1\": \"none\",\n \"x\": \"email\", \"2\": \"bogus\", ",
                                     "\"180\": \"email\"} thanks"});
  fake.push(Route::chat, r);
  auto matches = forms::ai_match_labels(boxes(200));
  ASSERT_TRUE(matches);
  EXPECT_EQ(*matches, (std::map<int, std::string>{{1000, "first_name"}})) << "box 180 was never asked";
  const Json sent = fake.requests(Route::chat).back().json;
  std::string message = sent["messages"].back()["content"];
  // Seven is the length of the heading with its line break. All that follows is parsed, so the
  // list must end the message.
  Json listed = Json::parse(message.substr(message.find("Boxes:\n") + 7));
  EXPECT_EQ(listed.size(), 150u);
  EXPECT_EQ(listed[0]["label"], boxes(1)[0].label.substr(0, 80));
  EXPECT_NE(message.find("Reply with JSON only, like {\"0\": \"first_name\", \"1\": \"none\"}."), std::string::npos);
}

}  // namespace
}  // namespace oz::test

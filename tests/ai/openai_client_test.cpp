// The OpenAI-compatible streaming client against the fake: what it sends, how it reads the
// stream, how it classifies refusals, cancelling and time-outs.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/ai/ai_fixture.h"

namespace oz::test {
namespace {

using namespace fake_ai;
using ai::OpenAiRequest;

// Tests take a complete request from request(), change the fields they are about and run it
// against the fake. Text arrives through on_text and piles up in pieces, so a test that sends
// several requests has to clear the list in between.
class OpenAiClientTest : public AiTest {
 protected:
  OpenAiRequest request(const std::string& provider = "openai") {
    OpenAiRequest r;
    // The slash at the end is deliberate: the path check further down expects it not to be
    // doubled.
    r.base = fake.url() + "/v1/";
    r.key = "sk-test-key-1";
    r.model = "gpt-test";
    r.system = "Be brief.";
    r.messages = Record::array({{{"role", "user"}, {"content", "Hello?"}}});
    // Holds a pointer to the fixture, so every request made here adds to the same list, copies of
    // it included.
    r.on_text = [this](const std::string& piece) { pieces.push_back(piece); };
    r.provider = provider;
    r.timeout = 5;
    return r;
  }
  std::string text() const {
    std::string all;
    for (const auto& p : pieces) all += p;
    return all;
  }
  std::vector<std::string> pieces;
};

TEST_F(OpenAiClientTest, SendsOneRequestOfTheDocumentedShape) {
  // The provider says OpenRouter while the address is the fake's, which shows what depends on the
  // name and what on the address.
  OpenAiRequest r = request("openrouter");
  r.think = true;
  r.max_tokens = 300;
  r.headers = {{"X-Orlenzo-Job", "extract"}, {"Accept", "overridden"}};
  // Pages count from 0 in the request. The label sent to the model counts from 1, so page 2
  // becomes "Page 3:".
  r.images = {{2, "QUJD"}};
  ai::StreamResult result = ai::stream_openai(r);
  // No reply was queued, so this is the fake's own answer, which repeats the question.
  EXPECT_EQ(text(), "You asked: Hello?");
  EXPECT_EQ(result.stop, "stop");
  EXPECT_EQ(result.out_tokens, 2);

  auto seen = fake.requests(Route::chat);
  ASSERT_EQ(seen.size(), 1u);
  const Request& q = seen[0];
  EXPECT_EQ(q.path, "/v1/chat/completions") << "no double slash";
  EXPECT_EQ(q.header("Authorization"), "Bearer sk-test-key-1");
  EXPECT_EQ(q.header("Content-Type"), "application/json");
  EXPECT_EQ(q.header("Accept"), "overridden") << "the caller's headers come after the fixed ones";
  EXPECT_EQ(q.header("X-Orlenzo-Job"), "extract");
  EXPECT_EQ(q.header("X-Title"), "") << "only OpenRouter's own address gets X-Title";
  EXPECT_EQ(q.json["stream"], true);
  EXPECT_EQ(q.json["max_tokens"], 300);
  // Unlike X-Title, this part of the body goes by the provider's name, so it is sent to the fake
  // as well.
  EXPECT_EQ(q.json["reasoning"], (Json{{"effort", "medium"}, {"exclude", true}}));
  EXPECT_EQ(q.json["usage"], (Json{{"include", true}}));
  const Json& m = q.json["messages"];
  // The system words, the pictures, an assistant turn and then the question. The pictures get a
  // message of their own ahead of the question.
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0], (Json{{"role", "system"}, {"content", "Be brief."}}));
  EXPECT_EQ(m[1]["content"][0]["text"], "Page 3:");
  EXPECT_EQ(m[1]["content"][1]["image_url"]["url"], "data:image/jpeg;base64,QUJD");
  EXPECT_EQ(m[2]["role"], "assistant");
  EXPECT_EQ(m[3]["content"], "Hello?");
}

TEST_F(OpenAiClientTest, ReadsStreamsHoweverTheyArrive) {
  // stop stays empty when the stream never gave a reason for its end. thought is 0 unless a row
  // sets it.
  struct Row {
    const char* what;
    Reply reply;
    std::string text;
    std::optional<std::string> stop;
    int64_t thought = 0;
  };
  auto stream = [](std::vector<std::string> events) {
    Reply r;
    r.content_type = "text/event-stream";
    r.events = std::move(events);
    return r;
  };
  Reply split = stream(openai_events({"Grüße ", "aus ", "Köln"}));
  split.split = 3;  // chunk borders inside lines and inside characters
  Reply crlf = stream(openai_events({"a", "b"}));
  crlf.crlf = true;
  crlf.comments = {": keep-alive"};
  // One data line that isn't JSON and one event without data come before a proper answer. The
  // reader has to pass over both and go on.
  std::vector<std::string> odd = {"data: not json\n\n", "event: ping\n\n"};
  for (auto& e : openai_events({"ok"}, "stop", nullptr, false)) odd.push_back(e);
  // The literal is split before the b because a hex escape takes in as many hex digits as follow,
  // and b is one of them. The stream ends with [DONE] but names no finish reason.
  Reply bad_bytes = stream({"data: {\"choices\":[{\"delta\":{\"content\":\"a\xff" "b\"}}]}\n\n", "data: [DONE]\n\n"});
  // Thinking is counted in characters, not bytes: "héé" and "ab" make 5, though UTF-8 needs 7
  // bytes for them.
  std::vector<Row> rows = {
      {"split", split, "Grüße aus Köln", "stop"},
      {"crlf with comments", crlf, "ab", "stop"},
      {"a finish without [DONE], junk lines", stream(odd), "ok", "stop"},
      {"reasoning counted, not passed on", stream(openai_events({"x"}, "length", nullptr, true, {"héé", "ab"})), "x",
       "length", 5},
      {"bad bytes replaced", bad_bytes, "a\xEF\xBF\xBD" "b", std::nullopt},
  };
  for (auto& row : rows) {
    // The list keeps growing from row to row otherwise, and the comparison would see the earlier
    // texts too.
    pieces.clear();
    fake.push(Route::chat, row.reply);
    ai::StreamResult result = ai::stream_openai(request());
    EXPECT_EQ(text(), row.text) << row.what;
    EXPECT_EQ(result.stop, row.stop) << row.what;
    EXPECT_EQ(result.thought_chars, row.thought) << row.what;
  }
}

TEST_F(OpenAiClientTest, AStreamClosedBeforeItsEndIsTheStoppedAnswer) {
  Reply cut;
  cut.content_type = "text/event-stream";
  // Neither a finish reason nor [DONE] is sent. A stream with just one of the two still counts as
  // complete, as the rows of the test before show.
  cut.events = openai_events({"Half ", "a pa"}, std::nullopt, nullptr, false);
  fake.push(Route::chat, cut);
  StreamFailure failed = stream_failure([&] { ai::stream_openai(request()); });
  EXPECT_EQ(failed.kind, "plain");
  EXPECT_EQ(failed.sentence, "The answer stopped arriving - the connection may have dropped. Try again.");
  EXPECT_EQ(text(), "Half a pa") << "the pieces still reached the caller as they came";
}

TEST_F(OpenAiClientTest, ClassifiesRefusals) {
  // images and format say what the request carried, since the same status can mean something else
  // depending on that. kind is the sort of failure the caller can act on, sentence the words for
  // the user.
  struct Row {
    const char* what;
    int status;
    std::string body;
    std::string provider;
    bool images, format;
    std::string kind;
    std::string sentence;
  };
  // Both come with status 429, but one passes within a minute and the other doesn't, so they must
  // end up as different kinds. The error is an object in the first and a plain string in the
  // second.
  const std::string relay_busy = R"({"error":{"message":"You've sent a lot - try again in a minute."}})";
  const std::string allowance = R"({"error":"This month's allowance is used up."})";
  // The order of precedence shows in the first three rows. A relay's 409 means a changed model
  // even with pictures; a 400 with pictures and a format blames the pictures; without pictures the
  // format is blamed. A message of 200 characters is cut to 160.
  std::vector<Row> rows = {
      {"relay 409 with pictures", 409, "", "relay", true, false, "changed", "Vessaro AI couldn't answer (error 409)."},
      {"400 with pictures and a format", 400, openai_error("bad"), "openai", true, true, "pictures",
       "OpenAI couldn't answer: bad"},
      {"422 with a format", 422, "", "openai", false, true, "format", "OpenAI couldn't answer (error 422)."},
      {"relay 429 per minute", 429, relay_busy, "relay", false, false, "busy", "You've sent a lot - try again in a minute."},
      {"relay 429 allowance", 429, allowance, "relay", false, false, "plain", "This month's allowance is used up."},
      {"429", 429, "", "openai", false, false, "busy",
       "OpenAI is busy or your usage limit was reached. Wait a minute and try again."},
      {"401", 401, openai_error("nope"), "openai", false, false, "plain",
       "OpenAI refused the key. Check it in Settings \u2192 AI assistant."},
      {"relay 401", 401, "", "relay", false, false, "plain",
       "Vessaro AI didn't accept your invitation. Ask for a new one and paste it in Settings \u2192 AI assistant."},
      {"402", 402, "", "openai", false, false, "plain", "OpenAI says the account has no credit left."},
      {"503 with HTML", 503, "<html>down</html>", "openai", false, false, "plain",
       "OpenAI is having problems right now. Try again in a few minutes."},
      {"418 with a long message", 418, openai_error(std::string(200, 'x')), "openai", false, false, "plain",
       "OpenAI couldn't answer: " + std::string(160, 'x')},
      {"custom address names its host", 404, "", "custom", false, false, "plain",
       "127.0.0.2 doesn't recognise that model. Pick another one in Settings."},
  };
  for (const Row& row : rows) {
    Reply reply;
    reply.status = row.status;
    reply.body = row.body;
    fake.push(Route::chat, reply);
    OpenAiRequest r = request(row.provider);
    if (row.images) r.images = {{0, "QUJD"}};
    if (row.format) r.response_format = {{"type", "json_schema"}};
    StreamFailure failed = stream_failure([&] { ai::stream_openai(r); });
    EXPECT_EQ(failed.kind, row.kind) << row.what;
    EXPECT_EQ(failed.sentence, row.sentence) << row.what;
  }
  // Counted over the whole loop, so a single repeated request in any row would show here.
  EXPECT_EQ(fake.requests(Route::chat).size(), rows.size()) << "one POST each, no retries";
}

TEST_F(OpenAiClientTest, ErrorEventsInTheStreamAreClassifiedByTheirCode) {
  // The code may be a number or the same digits as a string, and both mean busy. Any other word is
  // taken as trouble at the service.
  for (auto [code, busy] : {std::pair{Json(429), true}, {Json("429"), true}, {Json("server_error"), false}}) {
    Reply reply;
    reply.content_type = "text/event-stream";
    // The refusal arrives as an event inside the stream, so the HTTP status has nothing to say
    // about it.
    reply.events = {sse({{"error", {{"code", code}, {"message", "Rate limited"}}}})};
    fake.push(Route::chat, reply);
    std::string sentence = sentence_of([&] { ai::stream_openai(request()); });
    bool was_busy = false;
    // A queued reply serves one request. The first call used it up for the sentence, and this
    // second one is for the type of the error.
    fake.push(Route::chat, reply);
    try {
      // Busy has its own handler ahead of the one for UserError, so the flag tells the two apart
      // where the sentence alone wouldn't.
      ai::stream_openai(request());
    } catch (const ai::Busy&) {
      was_busy = true;
    } catch (const UserError&) {
    }
    EXPECT_EQ(was_busy, busy) << code.dump();
    EXPECT_EQ(sentence, busy ? "OpenAI is busy or your usage limit was reached. Wait a minute and try again."
                             : "OpenAI is having problems right now. Try again in a few minutes.")
        << code.dump();
  }
}

TEST_F(OpenAiClientTest, FailingBeforeTheHeadersCantReachAfterThemSaysWhatHappened) {
  OpenAiRequest r = request();
  // Nothing accepts a connection at this address. The same request is then sent under other
  // providers, so the sentences differ by provider alone.
  r.base = refused_url() + "/v1";
  EXPECT_EQ(sentence_of([&] { ai::stream_openai(r); }), "Can't reach OpenAI - check the internet connection.");
  r.provider = "ollama";
  EXPECT_EQ(sentence_of([&] { ai::stream_openai(r); }),
            "Ollama isn't running on this PC. Start it (or install it from https://ollama.com/download) and try again.");
  r.provider = "relay";
  EXPECT_EQ(sentence_of([&] { ai::stream_openai(r); }),
            "Can't reach Vessaro AI - check the internet connection and try again.");

  Reply silent;
  // The fake stays silent for three seconds and the request waits one, so the time-out comes
  // before any header. The user reads the same sentence as for a refused connection.
  silent.silent_ms = 3000;
  fake.push(Route::chat, silent);
  // Starts afresh, because r still points to the refusing address.
  r = request();
  r.timeout = 1;
  EXPECT_EQ(sentence_of([&] { ai::stream_openai(r); }), "Can't reach OpenAI - check the internet connection.");

  // A stream broken after its first piece says what happened; keep-alive comments are no answer.
  struct Broken {
    const char* what;
    // A row sets one of the two and leaves the other at -1. Either way the fault comes after one
    // piece.
    int drop_after, stall_after;
    std::string keep_alive;
    std::string sentence;
  };
  const std::string stalled = "No more of the answer arrived for 1 second, so it was stopped. Try again.";
  // Comments and empty data lines keep bytes flowing, but they must not push the time-out back:
  // the wait is for more of the answer, not for any traffic. The "1 second" in the sentence is
  // r.timeout.
  const Broken rows[] = {
      {"cut before its last chunk", 1, -1, "", ai::ANSWER_STOPPED},
      {"silent", -1, 1, "", stalled},
      {"keep-alive comments only", -1, 1, ": keep-alive", stalled},
      {"empty data lines only", -1, 1, "data:", stalled},
  };
  for (const Broken& row : rows) {
    Reply broken;
    broken.content_type = "text/event-stream";
    broken.events = openai_events({"a", "b", "c"});
    broken.drop_after = row.drop_after;
    broken.stall_after = row.stall_after;
    broken.keep_alive = row.keep_alive;
    fake.push(Route::chat, broken);
    pieces.clear();
    StreamFailure failed = stream_failure([&] { ai::stream_openai(r); });
    EXPECT_EQ(failed.kind, "plain") << row.what;
    EXPECT_EQ(failed.sentence, row.sentence) << row.what;
    // The first of the three pieces had reached the caller before the break, and nothing after it
    // may follow.
    EXPECT_EQ(text(), "a") << row.what;
  }
}

TEST_F(OpenAiClientTest, CancelsBetweenPiecesAndWhileTheServerIsSilent) {
  Reply slow;
  slow.content_type = "text/event-stream";
  slow.events = openai_events({"one", "two", "three"});
  // The pause between events gives the client time to ask about cancelling before the next piece
  // is there.
  slow.delay_ms = 100;
  fake.push(Route::chat, slow);
  OpenAiRequest r = request();
  // True from the second piece on, so "three" must not be delivered.
  r.cancelled = [this] { return pieces.size() >= 2; };
  EXPECT_THROW(ai::stream_openai(r), ai::Cancelled);
  EXPECT_EQ(pieces, (std::vector<std::string>{"one", "two"}));

  Reply stalled = slow;
  // Stalls before the first event, so no piece arrives that could prompt a look at the cancel
  // function. It has to be asked during the silence as well.
  stalled.stall_after = 0;
  fake.push(Route::chat, stalled);
  // Cancelled once the service holds the request, while its answer stalls: the time-out
  // would end it otherwise, with another error.
  r = request();
  r.timeout = 60;
  // Taken before sending, as the fake's list still holds the request from the first half. It grows
  // by one once the new request has arrived, and that is the signal to cancel.
  size_t before = fake.requests(Route::chat).size();
  r.cancelled = [&] { return fake.requests(Route::chat).size() > before; };
  EXPECT_THROW(ai::stream_openai(r), ai::Cancelled);
}

}  // namespace
}  // namespace oz::test

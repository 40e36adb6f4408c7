// The request for one part: its prompt and answer shapes, the bodies both clients send to the
// fake services, the fallbacks, the pages read on this computer, and a whole job over them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "ai/presets.h"
#include "ai/relay.h"
#include "ai/streaming.h"
#include "base/files.h"
#include "extract/part_request.h"
#include "extract/templates.h"
#include "tests/support/fake_ai.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

using namespace extract;
using namespace fake_ai;

const std::string KEY = "sk-test-key-1";

Record receipt() {
  return Record::parse(R"({"id": "own", "label": "Receipt",
    "fields": [{"key": "shop", "label": "Caf\u00e9 name", "type": "text", "merge": "first"}],
    "rows": {"label": "Items", "one": "item", "hint": "One row for each item, in the order printed.",
             "columns": [{"key": "what", "label": "What"}, {"key": "cost", "label": "Cost"}]}})");
}

ai::AiTarget target(const std::string& provider, const std::string& base, const std::string& model) {
  ai::AiTarget t;
  t.provider = provider;
  t.preset = ai::find_preset(provider);
  t.base = base;
  t.model = model;
  t.key = KEY;
  return t;
}

// A template answer with one row per page, as the service would write it.
std::string rows_answer(const Request& r) {
  Record rows = Record::array();
  for (const auto& [page, text] : block_pages(r)) rows.push_back({{"what", "row " + std::to_string(page)}, {"cost", "1.00"}, {"page", page}});
  return Record{{"fields", {{"shop", {{"value", "Corner"}, {"page", 1}}}}}, {"rows", rows}, {"doubts", Record::array()}}.dump();
}

struct Counted {
  std::map<int, int> jpegs, reads;
  PageSource source() {
    return {[this](int p) { ++jpegs[p]; return std::string("AAAA"); },
            [this](int p) { ++reads[p]; return "words read on page " + std::to_string(p + 1); }};
  }
};

class PartRequestTest : public ::testing::Test {
 protected:
  PartRequestTest() { fake.accept(KEY); }

  std::unique_ptr<PartRequest> request(const ai::AiTarget& t, Record tmpl = receipt(), bool see = false,
                                       std::set<int> pictures = {}, int pages = 4) {
    std::vector<std::string> texts;
    for (int i = 0; i < pages; ++i) texts.push_back("text of page " + std::to_string(i + 1));
    if (pictures.count(1)) texts[1] = "COPY";
    return std::make_unique<PartRequest>(std::move(tmpl), t, "the AI", see, std::move(pictures), texts, "a.pdf",
                                         counted.source());
  }
  Record ask(PartRequest& r, const ai::Unit& pages, const Record& known = nullptr) {
    return r.ask(PartAsk{pages, known, false, model, [] { return false; }, [this](const std::string& line) { said.push_back(line); }});
  }

  Server fake{"127.0.0.2"};
  Counted counted;
  std::vector<std::string> said;
  ai::JobModel model{"gpt-test", [] { return std::string("gpt-test"); }};
};

TEST(PartPromptTest, PromptsNameWhatToPullOutThePagesTheKnownTablesAndTheShape) {
  const Record all = template_for("all");
  const Record& a = all_section();
  EXPECT_EQ(example(receipt()),
            "{\"fields\": {\"shop\": {\"value\": \"<Caf\u00e9 name>\", \"page\": 1}}, \"rows\": [{\"what\": \"<What>\", "
            "\"cost\": \"<Cost>\", \"page\": 1}], \"doubts\": []}");
  const std::string head =
      "Pull out: Receipt.\n\nSingle values (fields):\n- shop: Caf\u00e9 name\n\nItems (rows): One row for each item, in "
      "the order printed.\nColumns:\n- what: What\n- cost: Cost";
  Record known = Record::array();
  for (int i = 1; i <= 22; ++i) known.push_back({{"name", "T" + std::to_string(i)}, {"columns", {"a"}}});
  known.back()["columns"] = {"say \"hi\"\\", "two\nlines"};
  std::string known_lines;
  for (int i = 3; i <= 21; ++i) known_lines += "\n- T" + std::to_string(i) + ": [\"a\"]";
  known_lines += "\n- T22: [\"say \\\"hi\\\"\\\\\", \"two\nlines\"]";
  struct Case {
    Record tmpl;
    std::vector<int> pages;
    int count;
    bool shape;
    Record known;
    bool again;
    std::string expected;
  } cases[] = {
      {receipt(), {0}, 1, false, nullptr, false, head},
      {receipt(), {0, 1, 2}, 10, false, nullptr, false, head + "\n\nThese are pages 1-3 of 10."},
      {receipt(), {4}, 5, true, nullptr, false,
       head + "\n\nThese are pages 5 of 5.\n\nAnswer with only a JSON object (no other words) in exactly this shape:\n" +
           example(receipt())},
      {all, {0}, 1, false, nullptr, false, a["prompt"].get<std::string>()},
      {all, {1, 3}, 4, true, known, true,
       a["prompt"].get<std::string>() + "\n\n" + a["known"].get<std::string>() + known_lines + "\n\n" +
           a["again"].get<std::string>() + "\n\nThese are pages 2, 4 of 4.\n\nAnswer with only a JSON object (no other words) in exactly this shape:\n" +
           a["example"].get<std::string>()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(extract::prompt(c.tmpl, c.pages, c.count, c.shape, c.known, c.again), c.expected) << c.expected.substr(0, 60);
}

TEST(PartPromptTest, EverySchemaIsClosedWithAllKeysRequiredAndItsExampleFollowsIt) {
  TempDir dir;
  Record checks = Record::array();
  for (std::string id : {"bank_statement", "invoice", "payslip"})
    checks.push_back({{"schema", schema(template_for(id))}, {"example", Record::parse(example(template_for(id)))}});
  checks.push_back({{"schema", schema(receipt())}, {"example", Record::parse(example(receipt()))}});
  checks.push_back({{"schema", schema_all()}, {"example", Record::parse(all_section()["example"].get<std::string>())}});
  write_file(dir / "checks.json", checks.dump());
  write_file(dir / "check.py", R"(import json, sys
from jsonschema import Draft202012Validator
def closed(s, where):
    if s.get("type") == "object":
        assert s.get("additionalProperties") is False, where
        assert s["required"] == list(s["properties"]), where
        for k, v in s["properties"].items(): closed(v, where + "." + k)
    if s.get("type") == "array": closed(s["items"], where + "[]")
for c in json.load(open(sys.argv[1])):
    Draft202012Validator.check_schema(c["schema"])
    closed(c["schema"], "$")
    Draft202012Validator(c["schema"]).validate(c["example"])
)");
  std::string command = "/usr/bin/python3 " + (dir / "check.py").string() + " " + (dir / "checks.json").string();
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(PartRequestTest, BothClientsSendTheBlockTheStrictShapeAndTheRelayHeaderWhereTheyBelong) {
  fake.respond(cut_past(100, rows_answer));
  auto openai = request(target("custom", fake.url() + "/v1", "gpt-test"));
  Record answer = ask(*openai, {0, 2});
  EXPECT_EQ(answer["rows"].size(), 2u);
  Request sent = fake.requests(Route::chat).back();
  EXPECT_EQ(sent.json["messages"][0]["content"],
            extract_section()["system"].get<std::string>() + "\n\n" + "<document name=\"a.pdf\" pages=\"4\">\n<page number=\"1\">\ntext of page 1\n</page>\n<page number=\"3\">\ntext of page 3\n</page>\n</document>");
  EXPECT_EQ(format_sent(sent), (Record{{"type", "json_schema"},
                                      {"json_schema", {{"name", "pulled_out"}, {"strict", true}, {"schema", schema(receipt())}}}}));
  EXPECT_EQ(sent.json["max_tokens"], extract_section()["answer_tokens"]);
  EXPECT_EQ(fake_ai::prompt(sent), extract::prompt(receipt(), {0, 2}, 4, false, nullptr, false));
  EXPECT_EQ(sent.header(ai::RELAY_JOB_HEADER), "");

  ai::JobModel claude_model{"claude-test", [] { return std::string("claude-test"); }};
  for (std::string provider : {"anthropic", "relay"}) {
    auto claude = request(target(provider, fake.url(), "claude-test"), template_for("all"));
    if (provider == "relay") fake.accept(KEY);
    fake.respond([](Route route, const Request&) { return text_reply(route, R"({"document_type": "x", "values": [], "tables": [], "doubts": []})"); });
    claude->ask(PartAsk{{1}, nullptr, false, claude_model, [] { return false; }, {}});
    Request c = fake.requests(Route::messages).back();
    EXPECT_EQ(c.json["system"][0]["text"], all_section()["system"]) << provider;
    EXPECT_EQ(block_pages(c), (std::map<int, std::string>{{2, "text of page 2"}})) << provider;
    EXPECT_EQ(c.json["system"][1]["cache_control"]["type"], "ephemeral") << provider;
    EXPECT_EQ(format_sent(c), (Record{{"type", "json_schema"}, {"schema", schema_all()}})) << provider;
    EXPECT_EQ(c.json["output_config"]["effort"], "medium") << provider;
    EXPECT_EQ(c.header(ai::RELAY_JOB_HEADER), provider == "relay" ? "extract" : "") << provider;
  }
}

TEST_F(PartRequestTest, ARefusedShapeGoesIntoThePromptForEveryLaterPartAndIsNeverSentAgain) {
  Reply refused;
  refused.status = 400;
  refused.body = openai_error("response_format is not supported");
  fake.push(Route::chat, refused);
  fake.respond(cut_past(100, rows_answer));
  auto r = request(target("custom", fake.url() + "/v1", "gpt-test"));
  ask(*r, {0});
  ask(*r, {1});
  std::vector<Request> sent = fake.requests(Route::chat);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_FALSE(format_sent(sent[0]).is_null());
  for (size_t i : {1u, 2u}) {
    EXPECT_TRUE(format_sent(sent[i]).is_null());
    EXPECT_FALSE(sent[i].json.contains("response_format"));
    EXPECT_NE(fake_ai::prompt(sent[i]).find("in exactly this shape:\n" + example(receipt())), std::string::npos);
  }
}

TEST_F(PartRequestTest, WorkersThatMeetTheRelaysNewModelFetchItOnceAndSendAgain) {
  fake.set_relay_model("claude-new");
  fake.respond(cut_past(100, rows_answer));
  auto r = request(target("relay", fake.url(), "claude-old"));
  std::atomic<int> fetches{0};
  ai::JobModel relay_model{"claude-old", [&] {
                             ++fetches;
                             return std::string("claude-new");
                           }};
  std::vector<Record> answers(2);
  auto part = [&](int i) { answers[size_t(i)] = r->ask(PartAsk{{i}, nullptr, false, relay_model, [] { return false; }, {}}); };
  std::thread one(part, 0), two(part, 1);
  one.join();
  two.join();
  EXPECT_EQ(fetches.load(), 1);
  for (const Record& a : answers) EXPECT_EQ(a["rows"].size(), 1u);
  EXPECT_EQ(fake.requests(Route::messages).back().json["model"], "claude-new");
}

TEST_F(PartRequestTest, AnswersThatAreNotAnObjectGiveTheirSentences) {
  auto r = request(target("custom", fake.url() + "/v1", "gpt-test"));
  const std::string form = "the AI didn't answer in the expected form. Try again.";
  struct Case {
    std::string text, sentence;
  } cases[] = {
      {"  ", ai::empty_answer_message(std::string("stop"), "the AI", false, false)},
      {"Sorry, no.", form},
      {"[1, 2]", form},
      {"\xff\xfe{", form},
  };
  for (const Case& c : cases) {
    // Written by hand: the bytes go as they are, valid UTF-8 or not.
    Reply reply = text_reply(Route::chat, "");
    reply.events[0] = "data: {\"choices\": [{\"index\": 0, \"delta\": {\"content\": \"" + c.text +
                      "\"}, \"finish_reason\": \"stop\"}]}\n\n";
    fake.push(Route::chat, reply);
    try {
      ask(*r, {0});
      ADD_FAILURE() << c.text;
    } catch (const UserError& e) {
      EXPECT_EQ(e.what(), c.sentence) << c.text;
    }
  }
}

TEST_F(PartRequestTest, SeenPicturePagesGoAsPicturesAndUnseenOnesAreReadHereOncePerJob) {
  fake.respond(cut_past(100, rows_answer));
  auto seeing = request(target("custom", fake.url() + "/v1", "gpt-test"), receipt(), true, {1});
  ask(*seeing, {0, 1});
  Request sent = fake.requests(Route::chat).back();
  EXPECT_EQ(pictures(sent), 1);
  EXPECT_EQ(block_pages(sent).count(2), 0u);
  EXPECT_TRUE(counted.reads.empty()) << "a page the model sees is never read here";

  // A scan stamped "COPY" has that word as its text: it is read all the same.
  auto blind = request(target("custom", fake.url() + "/v1", "gpt-test"), receipt(), false, {1});
  ask(*blind, {0, 1});
  ask(*blind, {1});
  sent = fake.requests(Route::chat).back();
  EXPECT_EQ(pictures(sent), 0);
  EXPECT_EQ(block_pages(sent), (std::map<int, std::string>{{2, "words read on page 2"}}));
  EXPECT_EQ(counted.reads, (std::map<int, int>{{1, 1}}));
  EXPECT_EQ(said, std::vector<std::string>{"Reading page 2 on this computer\u2026"});
}

TEST_F(PartRequestTest, AJobOfFourWorkersGetsEachPartsAnswerAndHalvesACutPart) {
  fake.respond(cut_past(3, rows_answer));
  auto r = request(target("custom", fake.url() + "/v1", "gpt-test"), receipt(), false, {}, 12);
  auto jobs = std::make_shared<ExtractJobs>();
  ExtractJobSetup s;
  s.template_ = receipt();
  s.waves = {{{{0, 1, 2, 3, 4}, {5}, {6, 7}, {8}, {9, 10, 11}}, std::nullopt}};
  s.workers = 4;
  s.provider = "custom";
  s.who = "the AI";
  s.model = "gpt-test";
  s.resolve = [] { return std::string("gpt-test"); };
  s.ask = [&](const PartAsk& part) { return r->ask(part); };
  std::thread job;
  std::string id = start_extract_job(jobs, s, [&](std::function<void()> body) { job = std::thread(body); });
  job.join();
  Record status = extract_status(*jobs->find(id));
  ASSERT_TRUE(status["problem"].is_null()) << status["problem"];
  EXPECT_EQ(status["parts"], 6) << "the cut part counts as two";
  std::vector<std::string> rows;
  for (const Record& row : status["result"]["rows"]) rows.push_back(row["cells"]["what"]);
  std::vector<std::string> expected;
  for (int p = 1; p <= 12; ++p) expected.push_back("row " + std::to_string(p));
  EXPECT_EQ(rows, expected);
  std::multiset<size_t> sizes;
  for (const Request& req : fake.requests(Route::chat)) sizes.insert(block_pages(req).size());
  EXPECT_EQ(sizes, (std::multiset<size_t>{5, 1, 2, 1, 3, 2, 3}));
}

}  // namespace
}  // namespace oz::test

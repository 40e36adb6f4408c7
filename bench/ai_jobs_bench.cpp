// A Pull out data job of 48 one-page parts on 4 workers against the fake answering each request
// after 200 ms, against curl --parallel --parallel-max 4 posting the 48 recorded bodies to the
// same fake in the same run; and how long extract_status takes while the parts stream. Not run by CI.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ai/presets.h"
#include "ai/prompts.h"
#include "base/files.h"
#include "bench/bench_util.h"
#include "extract/part_request.h"
#include "tests/support/fake_ai.h"
#include "tests/support/temp_dir.h"

using namespace oz;
using namespace oz::bench;
using namespace oz::test::fake_ai;

namespace {

constexpr int kParts = 48;

Record receipt() {
  return Record::parse(R"({"id": "own", "label": "Receipt", "fields": [],
    "rows": {"label": "Items", "one": "item", "hint": "One row for each item, in the order printed.",
             "columns": [{"key": "what", "label": "What"}]}})");
}

struct JobRun {
  double seconds = 0;
  std::vector<double> poll_ms;
};

// Runs one whole job on a thread of its own while this thread polls it as a page would, and
// answers the time from start to done along with the length of every poll.
JobRun run_job(Server& fake) {
  ai::AiTarget t;
  t.provider = "custom";
  t.preset = ai::find_preset("custom");
  t.base = fake.url() + "/v1";
  t.model = "bench";
  t.key = "sk-bench-key";
  std::vector<std::string> texts;
  for (int i = 0; i < kParts; ++i) texts.push_back("Page " + std::to_string(i + 1) + ": 3 crates of apples, 12.50 each.");
  auto request = std::make_shared<extract::PartRequest>(receipt(), t, "the AI", false, std::set<int>{}, texts, "b.pdf",
                                                        extract::PageSource{});
  extract::ExtractJobSetup s;
  s.template_ = receipt();
  ai::JobWave wave;
  // One unit to each part, so 48 parts make 48 separate pieces of work for the workers to share.
  for (int i = 0; i < kParts; ++i) wave.units.push_back({i});
  s.waves = {wave};
  // Must match the number after --parallel-max in curl_seconds, or the two sides no longer
  // compare.
  s.workers = 4;
  s.provider = "custom";
  s.who = "the AI";
  s.model = "bench";
  s.resolve = [] { return std::string("bench"); };
  s.ask = [request](const extract::PartAsk& part) { return request->ask(part); };
  auto jobs = std::make_shared<extract::ExtractJobs>();
  std::thread job;
  JobRun out;
  auto start = Clock::now();
  // The job's body is handed to this launcher, which keeps the thread in job so that it can be
  // joined below.
  std::string id = extract::start_extract_job(jobs, s, [&](std::function<void()> body) { job = std::thread(body); });
  auto record = jobs->find(id);
  for (;;) {
    auto before = Clock::now();
    Record status = extract::extract_status(*record);
    // Only the status call is timed, not the 2 ms sleep between polls. That sleep also limits how
    // late the end of the job is noticed.
    out.poll_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    if (status["done"] == true) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The clock has already been read, so winding down the thread isn't counted. A thread still
  // joinable when its object is destroyed would end the program.
  job.join();
  return out;
}

// Posts the same bodies with one curl process. They are written to files before the clock starts,
// so the time covers starting curl and its transfers, not preparing them.
double curl_seconds(const std::vector<Request>& sent, const std::string& url, const oz::test::TempDir& dir) {
  std::vector<std::string> argv = {"curl", "-s", "--parallel", "--parallel-max", "4"};
  for (size_t i = 0; i < sent.size(); ++i) {
    std::string file = (dir / ("body" + std::to_string(i) + ".json")).string();
    write_file(file, sent[i].body);
    // --next makes curl forget the options of the transfer before it, so the output, header and
    // body options are given again for each request.
    if (i) argv.push_back("--next");
    for (const char* a : {"-s", "-o", "/dev/null", "-H", "Content-Type: application/json", "--data-binary"}) argv.push_back(a);
    argv.push_back("@" + file);
    argv.push_back(url);
  }
  auto start = Clock::now();
  run(argv);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  ai::set_prompt_folders({oz::test::source_dir() / "ai"});
  Server fake{"127.0.0.2"};
  fake.respond([](Route route, const Request&) -> std::optional<Reply> {
    Reply r = text_reply(route, R"({"rows": [{"what": "apples", "page": 1}], "doubts": []})");
    // With 48 requests, 4 at a time, the waiting alone takes 12 rounds of 200 ms, or 2.4 s; what
    // goes beyond that is the overhead being compared.
    r.silent_ms = 200;
    return r;
  });
  oz::test::TempDir dir("jobs-bench");
  std::vector<double> ratios;
  std::vector<double> polls;
  double ours = 0, peer = 0;
  for (int k = 0; k < 3; ++k) {
    fake.clear();
    JobRun job = run_job(fake);
    // Fetched before curl posts to the same fake, so curl's own requests can't be among them.
    std::vector<Request> sent = fake.requests(Route::chat);
    double c = curl_seconds(sent, fake.url() + "/v1/chat/completions", dir);
    // Each job is divided by the curl run right after it, so a change of load on the machine
    // between rounds weighs less on the ratio.
    ratios.push_back(job.seconds / c);
    polls.insert(polls.end(), job.poll_ms.begin(), job.poll_ms.end());
    ours = job.seconds;
    peer = c;
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(polls.begin(), polls.end());
  std::printf("job of %d parts, 4 workers: %.2f s; curl --parallel-max 4: %.2f s (last run)\n", kParts, ours, peer);
  std::printf("ratio job/curl (median of 3): %.3f\n", ratios[1]);
  // Integer division picks the place in the sorted list: of 1,000 polls, p99 is the one at index
  // 990.
  std::printf("extract_status: p50 %.4f ms, p99 %.4f ms over %zu polls\n", polls[polls.size() / 2],
              polls[polls.size() * 99 / 100], polls.size());
  return 0;
}

// A translation job of 20 pages on 4 workers against the fake sending each piece after 300 ms:
// the whole job and its first page, against curl -N streaming the same 20 recorded requests
// four at a time (xargs -P 4) in the same run; and translate_status on a 500-page record while
// a page streams into it. Not run by CI.
#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ai/presets.h"
#include "ai/prompts.h"
#include "base/files.h"
#include "bench/bench_util.h"
#include "tests/support/fake_ai.h"
#include "tests/support/temp_dir.h"
#include "translate/translate_job.h"
#include "translate/translate_run.h"

using namespace oz;
using namespace oz::bench;
using namespace oz::test::fake_ai;

namespace {

constexpr int kPages = 20;

struct JobRun {
  double seconds = 0;
  double first = 0;  // until the first page was done
};

// Starts a job whose body runs on its own thread, then polls the job's record from this one until
// it reports that it is done.
JobRun run_job(Server& fake) {
  translate::TranslateSetup s;
  s.tables = std::make_shared<translate::TranslateTables>();
  s.doc = "bench.pdf";
  s.section = ai::prompts().json["translate"];
  s.language = "French";
  for (int i = 0; i < kPages; ++i) s.texts.push_back("Page " + std::to_string(i + 1) + ": the pump is checked every spring.");
  s.name = "bench.pdf";
  s.target.provider = "custom";
  s.target.preset = ai::find_preset("custom");
  s.target.base = fake.url() + "/v1";
  s.target.model = "bench";
  s.target.key = "sk-bench-key";
  s.who = "the AI";
  for (int i = 0; i < kPages; ++i) s.order.push_back(i);
  s.send = s.order;
  s.workers = 4;
  s.resolve = [](bool) { return std::string("bench"); };
  // The setup is moved into the job below, so the shared tables are kept here first; the record is
  // looked up through them.
  auto tables = s.tables;
  std::thread job;
  JobRun out;
  auto start = Clock::now();
  // The launcher puts the body on the local thread and returns, which lets polling begin while the
  // job works. The clock already runs, so setting up the job counts.
  std::string id = translate::start_translate_job(std::move(s), [&](std::function<void()> body) { job = std::thread(body); });
  auto record = tables->job(id);
  for (;;) {
    Record status = record->status();
    // Zero means no finished page has been seen yet. The check comes before the exit below, so the
    // first page gets a time even when the whole job ended between two polls.
    if (out.first == 0)
      for (const auto& [key, entry] : status["pages"].items())
        if (entry.value("done", false)) out.first = std::chrono::duration<double>(Clock::now() - start).count();
    if (status["done"] == true) break;
    // The pause limits how exact both times are: they can be late by about 2 ms and the cost of a
    // status call.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The record can say done before the thread has returned, and destroying a thread that was not
  // joined ends the program.
  job.join();
  return out;
}

// The same streams through curl, four at a time; the seconds of the whole and of the first.
JobRun curl_run(const std::vector<Request>& sent, const std::string& url, const oz::test::TempDir& dir) {
  std::string list;
  for (size_t i = 0; i < sent.size(); ++i) {
    // Bodies go to files because curl reads them with --data-binary @file. The list holds one path
    // a line, and xargs starts one curl for each.
    std::string file = (dir / ("body" + std::to_string(i) + ".json")).string();
    write_file(file, sent[i].body);
    list += file + "\n";
  }
  write_file(dir / "bodies.txt", list);
  std::string times = (dir / "times.txt").string();
  // -N stops curl from holding back output, and -w writes the total seconds of each transfer on a
  // line of its own, which is read back below.
  std::string script = "xargs -P 4 -I{} curl -N -s -o /dev/null -w '%{time_total}\\n' -H 'Content-Type: application/json' "
                       "--data-binary @{} " + url + " < " + (dir / "bodies.txt").string() + " > " + times;
  auto start = Clock::now();
  run({"sh", "-c", script});
  JobRun out;
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A start value larger than any real time, so the minimum below works. The result is the
  // shortest single transfer, counted from that curl's own start and not from the start of the
  // script.
  out.first = 1e9;
  std::istringstream lines(read_file(times));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.first = std::min(out.first, std::stod(line));
  return out;
}

// translate_status copies a 500-page record while one of its pages grows.
std::vector<double> status_polls() {
  std::vector<int> order;
  for (int i = 0; i < 500; ++i) order.push_back(i);
  translate::TranslateJob job(order, "French", 0);
  std::string page(1800, 'x');
  // Fills the record before the writer starts: 500 pages of 1,800 characters make about 900 KB of
  // text for status() to copy.
  job.write([&](Record& r) {
    for (int i = 0; i < 500; ++i) r["pages"][std::to_string(i)] = {{"text", page}, {"done", true}, {"empty", false}};
  });
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::string growing;
    // Page 250 starts again from nothing and grows by four characters a write, with a short pause
    // between writes. The flag is atomic because the two threads share it.
    while (!stop) {
      growing += "mot ";
      job.write([&](Record& r) { r["pages"]["250"]["text"] = growing; });
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<double> polls;
  for (int k = 0; k < 400; ++k) {
    auto before = Clock::now();
    Record status = job.status();
    polls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
  }
  // Must come before the join, or the writer would loop for ever.
  stop = true;
  writer.join();
  std::sort(polls.begin(), polls.end());
  return polls;
}

}  // namespace

int main() {
  // Has to be set before run_job, which takes the translate section from the prompts.
  ai::set_prompt_folders({oz::test::source_dir() / "ai"});
  Server fake{"127.0.0.2"};
  Json script = Json::object();
  // With 300 ms before each of three pieces a page takes 0.9 s. Twenty pages on four workers make
  // five rounds, so about 4.5 s is the floor for both the job and curl.
  for (int i = 1; i <= kPages; ++i)
    script[std::to_string(i)] = {{"pieces", {"La pompe ", "est contr\u00f4l\u00e9e ", "chaque printemps."}}, {"delay_ms", 300}};
  fake.respond(translate_pages(script));
  oz::test::TempDir dir("translate-bench");
  std::vector<double> ratios, first_ratios;
  JobRun ours, peer;
  for (int k = 0; k < 3; ++k) {
    // Starts the round with no recorded requests, so curl replays the 20 of this round and not
    // those of earlier ones.
    fake.clear();
    ours = run_job(fake);
    // Taken before curl runs, because its requests go to the same server.
    std::vector<Request> sent = fake.requests(Route::chat);
    peer = curl_run(sent, fake.url() + "/v1/chat/completions", dir);
    // Ratios are formed within a round, so both sides of one ratio ran close together. After
    // sorting, index 1 of the three is the median.
    ratios.push_back(ours.seconds / peer.seconds);
    first_ratios.push_back(ours.first / peer.first);
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(first_ratios.begin(), first_ratios.end());
  std::printf("job of %d pages, 4 workers: %.2f s, first page %.2f s; curl -N via xargs -P 4: %.2f s, first %.2f s (last run)\n",
              kPages, ours.seconds, ours.first, peer.seconds, peer.first);
  std::printf("ratio job/curl (median of 3): total %.3f, first page %.3f (goal 1.1)\n", ratios[1], first_ratios[1]);
  std::vector<double> polls = status_polls();
  std::printf("translate_status on 500 pages mid-stream: p50 %.3f ms, p99 %.3f ms, max %.3f ms (goal under 5 ms)\n",
              polls[polls.size() / 2], polls[polls.size() * 99 / 100], polls.back());
  return 0;
}

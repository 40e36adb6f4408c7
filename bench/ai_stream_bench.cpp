// The OpenAI-compatible streaming client against `curl -N` on the same fake stream, in the same
// run: the time from the fake writing an event to the text reaching on_text (curl: to the line
// reaching us through its output), and the time to read 10,000 events. Not run by CI.
#include <cstdio>
#include <string>
#include <vector>

#include "ai/prompts.h"
#include "ai/streaming.h"
#include "bench/bench_util.h"
#include "tests/support/fake_ai.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;
using namespace oz::test::fake_ai;

namespace {

long long now_ns() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

oz::ai::OpenAiRequest request(const Server& fake, oz::ai::OnText on_text) {
  oz::ai::OpenAiRequest r;
  r.base = fake.url() + "/v1";
  r.model = "m";
  r.system = "s";
  r.on_text = std::move(on_text);
  r.provider = "custom";
  return r;
}

// curl -N on the same route; each line handed to on_line as it arrives.
void with_curl(const Server& fake, const std::function<void(const std::string&)>& on_line) {
  std::string command = "curl -sN -X POST -H 'Content-Type: application/json' -d '{}' '" + fake.url() +
                        "/v1/chat/completions'";
  FILE* pipe = popen(command.c_str(), "r");
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) on_line(line);
  pclose(pipe);
}

long long stamp_in(const std::string& line) {
  size_t at = line.find("\"content\":\"");
  return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + 11);
}

Reply stamped(int events, int delay_ms) {
  Reply r;
  r.content_type = "text/event-stream";
  r.events = openai_events(std::vector<std::string>(events, "{now}"));
  r.delay_ms = delay_ms;
  r.stamp = true;
  return r;
}

}  // namespace

int main() {
  oz::ai::set_prompt_folders({oz::test::source_dir() / "ai"});
  Server fake("127.0.0.2");

  // Latency: 200 events 5 ms apart.
  std::vector<double> ours, theirs;
  fake.push(Route::chat, stamped(200, 5));
  oz::ai::stream_openai(request(fake, [&](const std::string& piece) { ours.push_back((now_ns() - std::atoll(piece.c_str())) / 1e3); }));
  fake.push(Route::chat, stamped(200, 5));
  with_curl(fake, [&](const std::string& line) {
    long long t = stamp_in(line);
    if (t > 0) theirs.push_back((now_ns() - t) / 1e3);
  });
  std::printf("%-40s %9.1f us   curl -N %9.1f us   ratio %5.2f\n", "event to on_text (median of 200)", median(ours),
              median(theirs), median(ours) / median(theirs));

  // Throughput: 10,000 events at once.
  const int kEvents = 10000;
  auto many = [&] {
    Reply r;
    r.content_type = "text/event-stream";
    r.events = openai_events(std::vector<std::string>(kEvents, "word "));
    return r;
  };
  double ours_ms = median_ms(5, [&] {
    fake.push(Route::chat, many());
    size_t pieces = 0;
    oz::ai::stream_openai(request(fake, [&](const std::string&) { ++pieces; }));
    if (pieces != size_t(kEvents)) std::fprintf(stderr, "only %zu pieces\n", pieces);
  });
  double curl_ms = median_ms(5, [&] {
    fake.push(Route::chat, many());
    with_curl(fake, [](const std::string&) {});
  });
  std::printf("%-40s %9.1f ms   curl -N %9.1f ms   ratio %5.2f   (%.0f events/s)\n", "10,000 events", ours_ms, curl_ms,
              ours_ms / curl_ms, kEvents / (ours_ms / 1000));
  return 0;
}

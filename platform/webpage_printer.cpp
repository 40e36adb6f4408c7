/*
 * Runs one webpage job from the worker's side: it posts the browser's steps to the GTK thread and
 * then sleeps on the shared outcome. Each wake either answers a waiting navigation, ends the job
 * or sleeps again. Refusals come back as a result, failures as a thrown WebpageError.
 */
#include "platform/webpage_printer.h"

#include <algorithm>

#include "platform/gtk_thread.h"
#include "platform/guarded_proxy.h"
#include "platform/webpage_browser.h"

namespace oz {

namespace {

constexpr const char* NEEDS_WINDOW = "Making a PDF of a webpage needs the app window.";
constexpr const char* TOO_LONG = "The webpage took too long to load.";
constexpr std::chrono::milliseconds LOOK_AGAIN{200};  // for a window that has gone meanwhile

bool allowed(const WebpagePrint& job, const std::string& url) {
  if (!job.allow) return true;
  try {
    return job.allow(url);
  } catch (...) {
    return false;  // a check that broke lets nothing through
  }
}

}  // namespace

WebpagePrinted print_webpage(const WebpagePrint& job) {
  std::optional<platform::MainQueue> queue = platform::gtk_queue();
  if (!queue) throw WebpageError(NEEDS_WINDOW);
  if (queue->on_main_thread()) throw WebpageError("Call from a worker thread (the page is made on the main thread).");
  platform::GuardedProxy proxy(job.reach ? job.reach : [](const std::string&, int) { return true; });
  auto browser = std::make_shared<platform::WebpageBrowser>(job.url, job.out, proxy.url());
  platform::WebpageOutcome& outcome = *browser->outcome();
  if (!queue->post([browser] { browser->start(); })) throw WebpageError(NEEDS_WINDOW);

  auto deadline = std::chrono::steady_clock::now() + job.timeout;
  std::unique_lock lock(outcome.mu);
  while (!outcome.done) {
    if (!outcome.asks.empty()) {
      platform::NavigationAsk ask = outcome.asks.front();
      outcome.asks.pop_front();
      // The caller's check may be slow and the GTK thread needs `mu` to report, so the lock is let
      // go while it runs.
      lock.unlock();
      bool yes = allowed(job, ask.url);
      queue->post([browser, id = ask.id, yes] { browser->answer(id, yes); });
      lock.lock();
      continue;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline || queue->closed()) {
      lock.unlock();
      queue->post([browser] { browser->cancel(); });
      throw WebpageError(queue->closed() ? NEEDS_WINDOW : TOO_LONG);
    }
    // With 50 ms left this sleeps at most 50 ms, otherwise 200 ms, so a closed queue is noticed
    // without a signal.
    outcome.changed.wait_until(lock, std::min(deadline, now + LOOK_AGAIN));
  }
  // Looked at before the error, so a refusal wins when both are set.
  if (outcome.refused_host) return {outcome.refused_host, {}};
  if (!outcome.error.empty()) throw WebpageError(outcome.error);
  return {std::nullopt, outcome.title};
}

}  // namespace oz

/*
 * Sends a request while watching for a cancel and for an answer that stalls, and turns both a
 * stall and a dropped connection into sentences for the user.
 */
#include "ai/stream_watch.h"

#include <algorithm>
#include <cmath>

#include "ai/stream_types.h"
#include "base/errors.h"

namespace oz::ai {

std::string stalled_sentence(double seconds) {
  // 0.3 gives "1 second", 90 gives "90 seconds" and 120 gives "2 minutes": only whole minutes are
  // shown as minutes.
  long n = std::max(1L, long(std::lround(seconds)));
  bool minutes = n % 60 == 0;
  if (minutes) n /= 60;
  std::string span = std::to_string(n) + (minutes ? " minute" : " second") + (n == 1 ? "" : "s");
  return "No more of the answer arrived for " + span + ", so it was stopped. Try again.";
}

StreamWatch::StreamWatch(double timeout, std::function<bool()> cancelled)
    : timeout_(timeout), cancelled_(std::move(cancelled)) {}

bool StreamWatch::stop_now() {
  if (cancelled_ && cancelled_()) return true;
  // The limit applies only after the first piece; the wait for that one isn't measured here. Once
  // set, stalled_ stays set.
  if (started_ && Clock::now() - last_ > std::chrono::duration<double>(timeout_)) stalled_ = true;
  return stalled_;
}

HttpResponse StreamWatch::send(HttpRequest http, const std::function<void(std::string_view)>& on_body) {
  http.cancelled = [this] { return stop_now(); };
  try {
    return http_send(http, [&](std::string_view chunk) {
      if (!started_) {
        started_ = true;
        last_ = Clock::now();
      }
      on_body(chunk);
    });
  } catch (const Cancelled&) {
    // A stall also stops the transfer as Cancelled, so this flag tells it from the user's own
    // cancel, which is passed on unchanged.
    if (stalled_) throw UserError(stalled_sentence(timeout_));
    throw;
  } catch (const Dropped& dropped) {
    throw UserError(dropped.idle ? stalled_sentence(timeout_) : ANSWER_STOPPED);
  }
}

}  // namespace oz::ai

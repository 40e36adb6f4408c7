// One streamed answer's exchange. Its time-out counts from the last event that carried some of
// the answer, so keep-alive comments can't hold a request open for ever; a stream that breaks
// or stalls after its headers ends with the sentence for what happened.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "ai/http_client.h"

namespace oz::ai {

// "No more of the answer arrived for 180 seconds, ..."
std::string stalled_sentence(double seconds);

class StreamWatch {
 public:
  StreamWatch(double timeout, std::function<bool()> cancelled);

  // An event of the answer arrived (not a comment, a blank line or a ping).
  void heard() { last_ = Clock::now(); }

  // http_send with the watch's cancel test; Cancelled stays Cancelled unless the answer stalled.
  HttpResponse send(HttpRequest http, const std::function<void(std::string_view)>& on_body);

 private:
  using Clock = std::chrono::steady_clock;
  bool stop_now();

  double timeout_;
  std::function<bool()> cancelled_;
  bool started_ = false;  // the answer's body began: from then on only its events count
  bool stalled_ = false;
  Clock::time_point last_ = Clock::now();
};

}  // namespace oz::ai

// The AI services' HTTP exchange is the application's one client; the line splitter of the
// streaming answers.
#pragma once

#include <string>
#include <string_view>

#include "shell/bridge/http_client.h"

namespace oz::ai {

using oz::Headers;
using oz::http_send;
using oz::HttpRequest;
using oz::HttpResponse;
using oz::Unreachable;

// Splits a byte stream into lines after joining its chunks ("\n", a trailing "\r" dropped).
class LineSplitter {
 public:
  template <class OnLine>
  void feed(std::string_view chunk, OnLine on_line) {
    for (;;) {
      size_t nl = chunk.find('\n');
      if (nl == std::string_view::npos) break;
      pending_.append(chunk.substr(0, nl));
      if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
      std::string line;
      line.swap(pending_);
      on_line(line);
      chunk.remove_prefix(nl + 1);
    }
    pending_.append(chunk);
  }
  template <class OnLine>
  void finish(OnLine on_line) {
    if (pending_.empty()) return;
    std::string line;
    line.swap(pending_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    on_line(line);
  }

 private:
  std::string pending_;
};

}  // namespace oz::ai

// Developer mode: the page and the page calls over HTTP on the loopback address.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/bridge/room_server.h"

namespace oz {

// The largest call body read; larger ones are refused (413) before they are read.
inline constexpr size_t kMaxCallBody = 64 * 1024 * 1024;

class Bridge;

class DevServer {
 public:
  // Serves `ui_dir` over GET and the bridge's calls over POST /api/<name>. A call's cookie,
  // Origin and Host are checked on its head, before any of its body is read.
  DevServer(Bridge& bridge, std::filesystem::path ui_dir, RoomLimits limits = {});
  ~DevServer();

  // Binds 127.0.0.1 (port 0 picks a free one); answers the bound port, or -1.
  int bind(int port);
  // Serves until stop(); blocks, and ends every connection before it returns.
  void listen();
  // Ends the serving; safe from a signal handler.
  void stop();

  // The per-run secret a POST must carry in its cookie.
  const std::string& token() const { return token_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string token_;
};

// The banner printed when developer mode starts.
std::string dev_banner(const std::string& product, int port);

}  // namespace oz

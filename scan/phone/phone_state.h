// Inside the phone server: what its request threads, its watcher and its owner share.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "scan/phone/closing_server.h"
#include "scan/phone/phone_server.h"
#include "scan/phone/upload_gate.h"

namespace oz {

struct PhoneServer::State {
  State(PhoneTray t, PhoneServerOptions o) : tray(std::move(t)), options(std::move(o)) {}

  const PhoneTray tray;
  const PhoneServerOptions options;
  std::string token;
  std::string host;
  int port = -1;
  std::string url;

  ClosingServer http;
  UploadGate gate{kUploadsInMemory};
  std::atomic<int> uploads{0};
  std::atomic<std::chrono::steady_clock::rep> last{0};

  std::thread listener;
  std::atomic<bool> listening_ended{false};
  std::thread::id watcher;

  std::mutex mutex;  // guards the stop's progress below
  std::condition_variable changed;
  bool stop_claimed = false;
  bool torn_down = false;
  bool watcher_done = false;

  void touch() { last = options.now().time_since_epoch().count(); }
  bool idle_too_long() const {
    auto since = options.now().time_since_epoch() - std::chrono::steady_clock::duration(last.load());
    return since > kIdleStop;
  }

  // Stops serving; true for the one caller that began the stop. Others wait until
  // nothing serves any more.
  bool stop_serving();
};

// Sets the routes and the answers' common headers on the state's server.
void install_phone_answers(PhoneServer::State& state);

}  // namespace oz

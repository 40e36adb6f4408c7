// The phone upload server: a small HTTP server on this computer's local-network address
// that serves the phone page behind an unguessable link and hands each accepted photo to
// the scan tray. It stops itself after twenty minutes without a page load or a photo.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "scan/phone_link.h"

namespace oz {

inline constexpr std::uint64_t kMaxUpload = 26214400;     // 25 MiB, the largest photo
inline constexpr std::uint64_t kDrainCap = 125829120;     // larger refusals aren't read at all
inline constexpr std::chrono::seconds kIdleStop{1200};
inline constexpr int kUploadsInMemory = 2;

// What the server needs of the tray session.
using PhoneClock = std::function<std::chrono::steady_clock::time_point()>;

struct PhoneServerOptions {
  // Serve here instead of the local-network address; only loopback is accepted.
  std::optional<std::string> loopback_host;
  PhoneClock now = std::chrono::steady_clock::now;
  std::chrono::milliseconds watch_every{2000};

  // KAVRIN_PHONE_HOST, when it names a loopback address, for the page's browser tests.
  static PhoneServerOptions from_environment();
};

class PhoneServer final : public PhoneLink {
 public:
  // Binds and serves at once. UserError with the "no network" sentence when this computer
  // has no local-network address; std::invalid_argument for a loopback_host that isn't.
  explicit PhoneServer(PhoneTray tray, PhoneServerOptions options = {});
  ~PhoneServer() override;
  PhoneServer(const PhoneServer&) = delete;
  PhoneServer& operator=(const PhoneServer&) = delete;

  bool running() const override;
  int uploads() const override;
  std::string url() const override;
  // Once; later calls do nothing. Returns when nothing serves any more. A stop that the
  // idle watcher began is waited for, but not its PhoneStopped call.
  void stop() override;

  std::string address() const;  // "host:port"

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace oz

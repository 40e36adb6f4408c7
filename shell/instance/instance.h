// The single running copy: a second copy hands its files to the running one over a loopback
// connection, with the token the running copy wrote to instance.json, and quits.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace oz {

inline constexpr size_t MAX_MESSAGE = 65536;
inline constexpr size_t MAX_FILES = 50;

// On for the window application unless KAVRIN_SINGLE is "0" (developers and tests that
// want copies side by side); developer mode (--serve) never asks.
bool single_copy_mode();

// instance.json in the data folder.
std::filesystem::path instance_file();

// True when a running copy took the paths (at most the first 50; fewer when the message
// would be too long); false whenever none answered, so this copy starts normally.
bool hand_off(const std::vector<std::filesystem::path>& paths, double timeout_seconds = 2.0);

// The message line {"token", "files"} with its line feed, at most MAX_MESSAGE bytes:
// paths are dropped from the end until it fits.
std::string hand_off_message(const std::string& token, const std::vector<std::string>& paths);

class Listener {
 public:
  // `on_files` gets the accepted paths (none: just come to the front), on a connection's
  // thread, after the answer has gone.
  using OnFiles = std::function<void(std::vector<std::filesystem::path>)>;
  explicit Listener(OnFiles on_files);
  ~Listener();  // stops
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Listens on 127.0.0.1 at a port the system picks and writes instance.json; throws on failure.
  void start();
  // Stops listening and removes instance.json while it still names this copy.
  void stop();

  int port() const;
  const std::string& token() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace oz

// A web proxy on loopback for the hidden browser: every request the page makes, its pictures,
// scripts and styles included, goes through it, and goes out only to an address the rule
// accepts once the name is looked up. The connection is made to that checked address, so a
// name that answers differently the second time can't slip past.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace oz::platform {

class GuardedProxy {
 public:
  // `address` is numeric (IPv4 or IPv6); false refuses the request.
  using Rule = std::function<bool(const std::string& address, int port)>;

  explicit GuardedProxy(Rule allowed);
  ~GuardedProxy();  // stops and closes every connection
  GuardedProxy(const GuardedProxy&) = delete;
  GuardedProxy& operator=(const GuardedProxy&) = delete;

  std::string url() const;  // "http://127.0.0.1:PORT"

 private:
  void accept_loop();
  void serve(int client);
  int connect_checked(const std::string& host, int port);  // -1: refused or unreachable
  void track(int fd);
  void untrack(int fd);

  Rule allowed_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::set<int> open_;  // connections to close when stopping
  std::vector<std::thread> served_;
  std::thread accepting_;
};

}  // namespace oz::platform

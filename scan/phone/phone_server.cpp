/*
 * Runs the phone server's life: it picks the address, binds a free port, serves on one thread and
 * watches for idleness on another. The constructor fills the shared state before either thread
 * starts, so request threads can read the token without a lock. A stop, from the owner or the
 * watcher, goes through stop_serving(), where the first caller does the work and others wait. The
 * detached watcher holds the state itself.
 */
#include "scan/phone/phone_server.h"

#include <cstdlib>
#include <stdexcept>

#include "base/errors.h"
#include "base/safe.h"
#include "scan/phone/lan_address.h"
#include "scan/phone/phone_route.h"
#include "scan/phone/phone_state.h"
#include "scan/phone/phone_words.h"

namespace oz {

namespace {

std::string serving_host(const PhoneServerOptions& options) {
  if (options.loopback_host) {
    if (!is_loopback(*options.loopback_host)) throw std::invalid_argument("the phone server's test host must be loopback");
    return *options.loopback_host;
  }
  auto host = lan_ip();
  if (!host) throw UserError(here(phone_words::NO_NETWORK));
  return *host;
}

// Every watch_every, until the stop: twenty minutes without activity stop the server,
// and the tray hears why.
void watch(const std::shared_ptr<PhoneServer::State>& state) {
  std::unique_lock lock(state->mutex);
  while (!state->stop_claimed) {
    state->changed.wait_for(lock, state->options.watch_every, [&] { return state->stop_claimed; });
    // `continue` goes back to the loop's condition, which ends the loop once a stop is claimed.
    if (state->stop_claimed || !state->idle_too_long()) continue;
    // stop_serving() locks this mutex itself, and the tray's callback may call stop(), so neither
    // may run while it is held.
    lock.unlock();
    if (state->stop_serving() && state->tray.stopped) state->tray.stopped(here(phone_words::IDLE_NOTICE));
    lock.lock();
  }
  state->watcher_done = true;
  state->changed.notify_all();
}

}  // namespace

bool PhoneServer::State::stop_serving() {
  {
    std::unique_lock lock(mutex);
    if (stop_claimed) {
      changed.wait(lock, [&] { return torn_down; });
      return false;
    }
    stop_claimed = true;
  }
  // Wakes the watcher at once instead of after the rest of its interval.
  changed.notify_all();
  // The gate shuts before the join, so that uploads without a place give up with 503 rather than
  // hold up the listener's end.
  gate.shut();
  http.stop_connections();
  http.stop();
  if (listener.joinable()) listener.join();
  {
    std::lock_guard lock(mutex);
    torn_down = true;
  }
  changed.notify_all();
  return true;
}

PhoneServerOptions PhoneServerOptions::from_environment() {
  PhoneServerOptions options;
  const char* host = std::getenv("KAVRIN_PHONE_HOST");
  // Any other address is ignored here, whereas serving_host() throws for one set directly.
  if (host && is_loopback(host)) options.loopback_host = host;
  return options;
}

PhoneServer::PhoneServer(PhoneTray tray, PhoneServerOptions options) {
  // Worked out before the options are moved into the state.
  std::string host = serving_host(options);
  state_ = std::make_shared<State>(std::move(tray), std::move(options));
  State& s = *state_;
  s.token = new_phone_token();
  s.host = host;
  // Without this the idle time would count from the clock's epoch, and the first check could stop
  // the server.
  s.touch();
  install_phone_answers(s);
  s.port = s.http.bind_to_any_port(host);
  if (s.port <= 0) throw UserError(here(phone_words::NO_NETWORK));
  s.url = "http://" + host + ":" + std::to_string(s.port) + "/s/" + s.token + "/";
  s.listener = std::thread([&s] {
    s.http.listen_after_bind();
    s.listening_ended = true;
  });
  // A stop before the accept loop runs would be lost, so wait for it.
  while (!s.http.is_running() && !s.listening_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::lock_guard lock(s.mutex);  // the watcher starts once its id is known
  std::thread watcher([state = state_] { watch(state); });
  s.watcher = watcher.get_id();
  watcher.detach();  // it holds the state itself, and may outlive this object during its notice
}

PhoneServer::~PhoneServer() { stop(); }

bool PhoneServer::running() const {
  // False from the moment a stop is claimed, even while connections are still closing.
  std::lock_guard lock(state_->mutex);
  return !state_->stop_claimed;
}

int PhoneServer::uploads() const { return state_->uploads; }

std::string PhoneServer::url() const { return state_->url; }

std::string PhoneServer::address() const { return state_->host + ":" + std::to_string(state_->port); }

void PhoneServer::stop() {
  // The watcher's own thread must not wait for watcher_done, which only it can set.
  if (!state_->stop_serving() || std::this_thread::get_id() == state_->watcher) return;
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->watcher_done; });
}

}  // namespace oz

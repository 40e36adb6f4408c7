/*
 * Puts the update calls on the bridge: arguments are checked here and the work is left to
 * UpdateChecks. One UpdatePart is shared by the calls and the closing hook, which keep it and its
 * timers alive. A restart asked for by the page starts the installer through that same hook and
 * then quits the app.
 */
#include "update/update_part.h"

#include <chrono>

#include "base/args.h"
#include "base/errors.h"
#include "shell/bridge/bridge.h"
#include "shell/bridge/timer_service.h"
#include "shell/files/open_external.h"
#include "shell/startup/brand.h"
#include "shell/startup/closing.h"

namespace oz {

namespace {

// Time between the answer of restart() and the quit, so the call can return before closing begins.
constexpr auto CLOSE_AFTER = std::chrono::milliseconds(200);

struct UpdatePart {
  std::shared_ptr<update::UpdateChecks> checks;
  TimerService timers;
};

// Only true or false: a number or a text is a mistake of the caller, not a choice, and the
// page is told which.
bool strict_flag(const Args& args, size_t i, bool fallback) {
  // A missing argument takes the fallback. Messages count from one: index 0 is "argument 1".
  if (!args.has(i)) return fallback;
  if (!args.at(i).is_boolean()) throw ValueError("argument " + std::to_string(i + 1) + " must be true or false");
  return args.at(i).get<bool>();
}

// No fallback here: a missing argument is refused like one that isn't text.
std::string strict_text(const Args& args, size_t i) {
  if (!args.has(i) || !args.at(i).is_string()) throw ArgError("argument " + std::to_string(i + 1) + " must be text");
  return args.at(i).get<std::string>();
}

// The order matters. Readiness comes first, so nobody is asked about unsaved changes for nothing;
// cancelling comes before anything is kept or started; and the changes are kept before the
// installer, which waits for this process to end, is started.
Record restart(Bridge& bridge, UpdatePart& part) {
  if (!part.checks->waiting()) throw UserError("The new version isn't ready yet.");
  auto question = unsaved_message(bridge, "Close " + brand().name + " and update");
  PageWindow* window = bridge.window();
  // Without a window there is nobody to ask, and the restart goes on.
  if (question && window && !window->ask_yes_no("Unsaved changes", *question)) return {{"cancelled", true}};
  keep_all(bridge);
  // False also when automatic installing is off or the installer has already been started in this
  // run; the app then stays open.
  if (!bridge.hooks.update_on_exit(true))
    throw UserError("The update couldn't be started - it will be tried again when you close the app.");
  // Closed without the closing question: the changes are kept and the installer is waiting.
  part.timers.after(CLOSE_AFTER, [&bridge](TimerService::Timer&) { bridge.hooks.quit(); });
  return {{"ok", true}};
}

}  // namespace

void add_update_part(Bridge& bridge, std::shared_ptr<update::UpdateChecks> checks) {
  auto part = std::make_shared<UpdatePart>();
  part->checks = checks ? std::move(checks) : std::make_shared<update::UpdateChecks>(update::checks_of_this_run());
  // Captures the bridge by reference, as it is used only during this function; the calls
  // themselves hold the part by value.
  auto add = [&](const char* name, std::function<Record(Bridge&, const Args&)> fn) {
    bridge.calls().add({name, "MoreMixin", Wrapper::safe, std::move(fn)});
  };
  add("update_check", [part](Bridge&, const Args& a) {
    a.at_most(1);
    return part->checks->check(strict_flag(a, 0, false));
  });
  add("update_status", [part](Bridge&, const Args& a) {
    a.at_most(0);
    return part->checks->status();
  });
  add("update_restart", [part](Bridge& b, const Args& a) {
    a.at_most(0);
    return restart(b, *part);
  });
  add("update_settings_get", [part](Bridge&, const Args& a) {
    a.at_most(0);
    return part->checks->settings_get();
  });
  add("update_settings_set", [part](Bridge&, const Args& a) {
    a.at_most(1);
    // Checked first because strict_flag() would take a missing argument as its fallback and turn
    // the setting on.
    if (!a.has(0)) throw ValueError("argument 1 must be true or false");
    return part->checks->settings_set(strict_flag(a, 0, true));
  });
  add("update_snooze", [part](Bridge&, const Args& a) {
    a.at_most(1);
    return part->checks->snooze(strict_text(a, 0));
  });
  // Only the page the last check offered, in the system's browser.
  add("update_open_link", [part](Bridge&, const Args& a) {
    a.at_most(0);
    std::string link = part->checks->link();
    if (link.empty()) throw UserError("There's no page about the new version to open.");
    start_detached({"xdg-open", link});
    return Record{{"ok", true}};
  });
  bridge.hooks.update_on_exit = [part](bool relaunch) { return part->checks->on_exit(relaunch); };
}

}  // namespace oz

/*
 * Carries calls both ways between the page and the bridge. A page message arrives as JSON text, is
 * run by name on the bridge and goes back as a record's text. In the other direction a callback's
 * name and argument become a small script that the window runs. The dialogs block their caller
 * until the answer, and tell the page so before and after.
 */
#include "app/window_bridge.h"

#include <regex>

#include "platform/clipboard.h"
#include "shell/bridge/bridge.h"
#include "shell/startup/files_from_os.h"
#include "base/log.h"
#include "base/safe.h"
#include "base/request.h"

namespace oz {

namespace {

std::vector<platform::FileKinds> kinds_of(const std::vector<FileFilter>& filters) {
  std::vector<platform::FileKinds> kinds;
  for (const auto& f : filters) kinds.push_back({f.label, f.patterns});
  return kinds;
}

// "window.onFilesDropped" -> ["onFilesDropped"]; none for anything but a dotted name.
std::optional<Record> callback_path(const std::string& name) {
  // The whole name must match, so text such as "a(); b" is refused instead of reaching the script.
  static const std::regex dotted(R"([A-Za-z_$][\w$]*(\.[A-Za-z_$][\w$]*)*)");
  if (!std::regex_match(name, dotted)) return std::nullopt;
  Record parts = Record::array();
  size_t start = 0;
  for (;;) {
    size_t dot = name.find('.', start);
    // After the last dot, dot is npos and the count runs past the end, which substr cuts to the
    // rest of the name.
    parts.push_back(name.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // A lone "window" is kept, so the path always has a last part to call.
  if (parts.size() > 1 && parts[0] == "window") parts.erase(parts.begin());
  return parts;
}

// Null when the bridge has no window or one of another type.
WindowBridge* window_of(Bridge& bridge) { return dynamic_cast<WindowBridge*>(bridge.window()); }

// While one of the window's dialogs waits for the person, nothing is under way: the page's busy
// line steps aside until the answer.
class Asking {
 public:
  explicit Asking(WindowBridge& window) : window_(window) { window_.callback("window.asking", true); }
  // Sent from the destructor, so the page's busy line also returns when a dialog throws.
  ~Asking() { window_.callback("window.asking", false); }
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;

 private:
  WindowBridge& window_;
};

}  // namespace

void WindowBridge::callback(const std::string& name, const Record& argument) {
  std::string script = callback_script(name, argument);
  // A name that isn't dotted gives an empty script, and the callback is dropped.
  if (!script.empty()) window_->run_script(std::move(script));
}

std::vector<std::filesystem::path> WindowBridge::open_dialog(const std::vector<FileFilter>& filters, bool many) {
  Asking asking(*this);
  return window_->open_dialog(kinds_of(filters), many);
}

bool WindowBridge::copy_png(const std::string& png) { return platform::copy_png_to_clipboard(window_->main_queue(), png); }

std::optional<std::filesystem::path> WindowBridge::save_dialog(const std::filesystem::path& folder,
                                                               const std::string& name,
                                                               const std::vector<FileFilter>& filters) {
  Asking asking(*this);
  return window_->save_dialog(folder, name, kinds_of(filters));
}

std::optional<std::filesystem::path> WindowBridge::folder_dialog() {
  Asking asking(*this);
  return window_->folder_dialog();
}

bool WindowBridge::ask_yes_no(const std::string& title, const std::string& text) {
  Asking asking(*this);
  return window_->ask_yes_no(title, text);
}

// The channel name goes in as a JSON string, so quotes in it can't break the script. The script
// returns early when the API is already there, since defining the fixed property a second time
// would throw. A tab_call travels as an ordinary call whose arguments are the tab, the name and
// the inner arguments.
std::string page_api_script(const std::string& channel) {
  return R"JS((function () {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[)JS" +
         Record(channel).dump() + R"JS(];
  if (!channel || window.orlenzo) return;
  const send = (name, args) =>
    channel.postMessage(JSON.stringify({ name: name, args: args })).then((text) => JSON.parse(text));
  const api = {
    call: (name, args) => send(String(name), args === undefined ? [] : args),
    tab_call: (tab, name, args) =>
      send('tab_call', [tab === undefined ? null : tab, name, args === undefined ? null : args]),
  };
  Object.defineProperty(window, 'orlenzo', { value: Object.freeze(api) });
})();)JS";
}

// For "Tabs.closeKey" the script walks from window to Tabs, then calls closeKey with Tabs as its
// this. A missing owner or a non-function ends it quietly.
std::string callback_script(const std::string& name, const Record& argument) {
  std::optional<Record> path = callback_path(name);
  if (!path) return "";
  std::string call_args = argument.is_null() ? "" : dump_record(argument);
  return "(function () { const path = " + dump_record(*path) +
         "; let owner = window; for (let i = 0; i < path.length - 1 && owner != null; i++) owner = owner[path[i]];"
         " const f = owner == null ? undefined : owner[path[path.length - 1]];"
         " if (typeof f === 'function') f.call(owner" +
         (call_args.empty() ? "" : ", " + call_args) + "); })();";
}

std::string answer_page_message(Bridge& bridge, const std::string& message) {
  Record answer;
  try {
    // A missing "name" or "args" throws in at() and ends as the error record below, so the page's
    // promise still gets JSON it can parse.
    Record m = parse_request(message);
    const Record& args = m.at("args");
    if (!m.at("name").is_string() || !(args.is_array() || args.is_null())) throw std::invalid_argument("bad message");
    std::optional<Record> result = bridge.call_by_name(m["name"].get<std::string>(), args);
    // No result means that the bridge knows no call of that name.
    answer = result ? std::move(*result) : unknown_action_record();
  } catch (const std::exception& e) {
    log().error(std::string("a page message could not be read: ") + e.what());
    answer = Record{{"error", SOMETHING_WRONG}};
  }
  return dump_record(answer);
}

bool open_from_os(Bridge& bridge, const std::vector<std::string>& paths) {
  std::vector<std::filesystem::path> files = resolved_paths(paths);
  std::string names;
  Record list = Record::array();
  for (const auto& f : files) {
    names += (names.empty() ? "" : ", ") + f.filename().string();
    list.push_back(f.string());
  }
  log().info("asked to open " + names);
  WindowBridge* window = window_of(bridge);
  if (!window) return false;
  // The window is restored first, and even when no path was resolved.
  window->window().restore();
  window->callback("window.onFilesOpened", list);
  return true;
}

void files_dropped(Bridge& bridge, const std::vector<std::string>& paths) {
  Record list = Record::array();
  // Empty paths are left out, and if none remain the page isn't called.
  for (const auto& p : paths)
    if (!p.empty()) list.push_back(p);
  if (!list.empty() && bridge.window()) bridge.window()->callback("window.onFilesDropped", list);
}

}  // namespace oz

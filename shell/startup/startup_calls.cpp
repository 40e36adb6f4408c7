/*
 * Registers the page's calls for starting up and for reading and changing the theme and look. The
 * startup call gathers settings, branding and the answers of the bridge's hooks into one record.
 * The setters check the name, store it through update_settings and answer with it.
 */
#include "shell/startup/startup_calls.h"

#include <algorithm>

#include "shell/startup/brand.h"
#include "shell/bridge/bridge.h"
#include "shell/startup/looks.h"
#include "shell/startup/settings.h"
#include "base/errors.h"
#include "base/safe.h"

namespace oz {

namespace {

Record recent_list(Bridge& bridge, const Record& settings) {
  // When the hook is set, it alone decides the list. Without it the stored strings are passed on
  // as they are, and anything that isn't text is left out.
  if (bridge.hooks.recent) return bridge.hooks.recent();
  Record list = Record::array();
  if (settings.contains("recent") && settings["recent"].is_array())
    for (const auto& path : settings["recent"])
      if (path.is_string()) list.push_back(path);
  return list;
}

Record openable_list(Bridge& bridge) {
  std::vector<std::string> kinds = bridge.hooks.openable();
  kinds.push_back(".pdf");
  // std::unique removes only neighbouring duplicates, so the sort must come first. A hook
  // answering ".pdf" and ".docx" makes three entries with the added ".pdf", and the result is
  // ".docx", ".pdf".
  std::sort(kinds.begin(), kinds.end());
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
  return Record(kinds);
}

Record start_file_list(const Bridge& bridge) {
  Record list = Record::array();
  for (const auto& file : bridge.start_files()) list.push_back(file.string());
  return list;
}

}  // namespace

Record startup_record(Bridge& bridge) {
  // One read serves the theme, the look and the stored recent list, so they come from the same
  // state of the file.
  Record settings = load_settings();
  return Record{
      {"theme", theme_of(settings)},
      {"look", look_of(settings)},
      {"recent", recent_list(bridge, settings)},
      {"start_files", start_file_list(bridge)},
      {"version", brand().version},
      {"dev", bridge.window() == nullptr},
      {"name", brand().name},
      {"ai_name", brand().ai_name},
      {"openable", openable_list(bridge)},
      {"mac", IS_MAC},
      {"carry_on", bridge.hooks.carry_on()},
  };
}

void add_startup_calls(CallTable& calls) {
  calls.add({"startup", "core", Wrapper::safe, [](Bridge& b, const Args& a) {
               a.at_most(0);
               return startup_record(b);
             }});
  calls.add({"theme_get", "core", Wrapper::safe, [](Bridge&, const Args& a) {
               a.at_most(0);
               return Record{{"theme", theme_of(load_settings())}};
             }});
  calls.add({"theme_set", "core", Wrapper::safe, [](Bridge&, const Args& a) {
               a.at_most(1);
               std::string theme = a.text(0);
               // Checked before the write, so an unknown name leaves the settings untouched.
               if (!is_theme(theme)) throw UserError("Unknown theme.");
               update_settings([&](Record& s) { s["theme"] = theme; });
               return Record{{"theme", theme}};
             }});
  // The Dock icon that follows the look is macOS's; here the look is only written.
  calls.add({"look_set", "core", Wrapper::safe, [](Bridge&, const Args& a) {
               a.at_most(1);
               std::string look = a.text(0);
               if (!is_look(look)) throw UserError("Unknown look.");
               // A failed write throws out of the handler, so the page gets the name back only
               // once it is stored.
               update_settings([&](Record& s) { s["look"] = look; });
               return Record{{"look", look}};
             }});
}

}  // namespace oz

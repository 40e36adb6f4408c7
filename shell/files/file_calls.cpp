/*
 * Connects the page's file calls to the functions that do the work. add_file_calls fills the
 * bridge's two recent-files hooks, then adds the calls to its table; each one limits its argument
 * count before reading the arguments and answers with a Record. The remember hook is also what a
 * save runs once its file is written.
 */
#include "shell/files/file_calls.h"

#include <algorithm>
#include <cctype>

#include "base/path_args.h"
#include "base/text.h"
#include "shell/bridge/bridge.h"
#include "shell/memory/carry_on.h"
#include "shell/docs/document_calls.h"
#include "shell/files/open_external.h"
#include "shell/memory/recent_files.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/safe.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr const char* CORE_OWNER = "core";

// A missing file is no error: it is listed with "exists" false. A list entry that isn't text
// throws, and then the whole call gives no answer.
Record file_info(const Record& given) {
  if (!given.is_array()) throw ArgError("file_info takes a list of paths");
  Record files = Record::array();
  for (const Record& p : given) {
    if (!p.is_string()) throw ArgError("paths must be text");
    std::string text = usable_path(p.get<std::string>());
    fs::path path(text);
    // The root "/" has no file name either, but it has no relative part, so it stays as it is.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();  // "a/b/" names b
    std::error_code ec;
    bool exists = fs::exists(path, ec);
    // "path" is the text before the trailing slash was dropped, so "a/b/" answers path "a/b/" with
    // name "b". The extension is lowered: "Photo.JPG" gives ".jpg".
    files.push_back(Record{{"path", text},
                           {"name", path.filename().string()},
                           {"ext", ascii_lower(path.extension().string())},
                           {"is_dir", exists && fs::is_directory(path, ec)},
                           {"exists", exists}});
  }
  return Record{{"files", files}};
}

// Opening and saving go on when the list can't be written.
void remember_quietly(const fs::path& file) {
  // A save calls this after its file is written, so an exception let through here would report a
  // finished save as failed.
  try {
    remember_recent(file);
  } catch (...) {
    log().error("recent files failed:\n" + describe_failure(std::current_exception()));
  }
}

}  // namespace

void add_file_calls(Bridge& bridge) {
  bridge.hooks.remember = remember_quietly;
  bridge.hooks.recent = [] { return recent_entries(); };

  CallTable& calls = bridge.calls();
  calls.add({"recent", CORE_OWNER, Wrapper::safe, [](Bridge&, const Args& a) {
               a.at_most(0);
               return Record{{"recent", recent_entries()}, {"carry_on", carry_on_card()}};
             }});
  // Answers the list as it stands after the removal, so the page needs no second call.
  calls.add({"forget_recent", CORE_OWNER, Wrapper::safe, [](Bridge&, const Args& a) {
               a.at_most(1);
               forget_recent(fs::path(path_arg(a, 0)));
               return Record{{"recent", recent_entries()}};
             }});
  calls.add({"pick_files", CORE_OWNER, Wrapper::safe, [](Bridge& b, const Args& a) {
               a.at_most(2);
               // Without arguments the picker is for PDF files and the flag is false.
               return pick_paths(b, a.optional_text(0).value_or("pdf"), a.flag_or(1, false));
             }});
  calls.add({"pick_folder", CORE_OWNER, Wrapper::safe, [](Bridge& b, const Args& a) {
               a.at_most(0);
               PageWindow* window = b.window();
               // Answered as a record with "error" rather than thrown, unlike Save As without a
               // window.
               if (!window) return Record{{"error", "Folder pickers only work in the app window."}};
               auto chosen = window->folder_dialog();
               // A closed dialog gives a null "path", not an error.
               return Record{{"path", chosen ? Record(chosen->string()) : Record()}};
             }});
  calls.add({"show_in_folder", CORE_OWNER, Wrapper::safe, [](Bridge&, const Args& a) {
               a.at_most(1);
               show_in_folder(path_arg(a, 0));
               return Record{{"ok", true}};
             }});
  calls.add({"open_external", CORE_OWNER, Wrapper::safe, [](Bridge&, const Args& a) {
               a.at_most(1);
               open_external(path_arg(a, 0));
               return Record{{"ok", true}};
             }});
  calls.add({"file_info", CORE_OWNER, Wrapper::safe, [](Bridge&, const Args& a) {
               a.at_most(1);
               return file_info(a.at(0));
             }});
}

}  // namespace oz

// Opening files in tabs: PDFs (with passwords) and other kinds of file as PDF copies.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "document/model/pdf_model.h"
#include "base/files.h"
#include "base/path_args.h"
#include "base/text.h"
#include "shell/startup/brand.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_calls.h"
#include "shell/docs/document_info.h"
#include "shell/docs/openings.h"
#include "shell/files/file_filters.h"
#include "shell/files/places.h"
#include "shell/memory/undo_folders.h"
#include "base/errors.h"
#include "base/log.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// Follows links and removes relative parts, so two spellings of one file compare equal; a path
// that can't be resolved gives none.
std::optional<fs::path> resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return r;
}

// Brings the tab that has the file to the front instead of opening it twice, and answers with that
// tab's record plus a status line.
Record already_open(Bridge& bridge, const TabPtr& tab, const fs::path& file) {
  Record answer = bridge.tab_switch(tab->id);
  std::string name = answer.value("name", file.filename().string());
  answer["already"] = true;
  answer["status"] = name + " is already open.";
  return answer;
}

Record needs_password(const fs::path& file, bool wrong) {
  Record answer{{"needs_password", true}};
  if (wrong) answer["wrong"] = true;
  answer["name"] = file.filename().string();
  return answer;
}

// The lock is held from the duplicate check to the adoption, so two calls for one file can't both
// add a tab.
Record open_pdf(Bridge& bridge, const fs::path& file) {
  auto held = bridge.lock();
  if (TabPtr open = tab_for(bridge, file)) return already_open(bridge, open, file);
  // A model prepared for this file is used when there is one; otherwise the file is loaded here.
  std::shared_ptr<PdfModel> model = bridge.prepared() ? bridge.prepared()->take_model(file) : nullptr;
  if (!model) model = std::make_shared<PdfModel>(file);
  if (model->needs_password()) {
    // The locked model waits in the bridge without a tab until unlock gets a password for it.
    bridge.set_pending(model);
    return needs_password(file, false);
  }
  return adopt(bridge, model, "", file, Record());
}

Record open_copy(Bridge& bridge, Openings& openings, const fs::path& file, const std::string& given) {
  std::string ext = file.extension().string();
  // The default can_open refuses everything and to_pdf starts empty; calling an empty function
  // would throw an unrelated error, so both are tested.
  if (!bridge.hooks.can_open(file) || !bridge.hooks.to_pdf)
    throw UserError(brand().name + " can't open " + (ext.empty() ? std::string("this kind of") : ext) +
                    " files - one of the tasks on the home screen may work with it.");
  if (PageWindow* window = bridge.window()) window->callback("progress", "Opening " + file.filename().string() + "…");
  Record copy;
  try {
    // Registered under the path text exactly as the caller gave it, since open_stop looks it up by
    // that same text. The entry lasts only for this block, while the conversion runs.
    Openings::Entry opening(openings, given);
    StopWhen stop(opening.flag());
    copy = bridge.hooks.to_pdf(file, config_dir() / "opened");  // slow: outside the lock
  } catch (const Stopped&) {
    return Record{{"cancelled", true}, {"status", "Stopped - " + file.filename().string() + " wasn't opened."}};
  }
  auto held = bridge.lock();
  // Another open of the same file may have finished while this one was converting.
  if (TabPtr open = tab_for(bridge, file)) return already_open(bridge, open, file);
  // The "pdf" entry is required; kind, via and text_only have fallbacks when the converter leaves
  // them out.
  auto model = std::make_shared<PdfModel>(fs::path(copy.at("pdf").get<std::string>()));
  Record converted{{"from", file.filename().string()},
                   {"kind", copy.value("kind", Record())},
                   {"via", copy.value("via", Record())},
                   {"text_only", copy.value("text_only", false)}};
  if (copy.contains("note")) converted["note"] = copy["note"];
  // The original file is passed as the source, so the tab is named and found by it, while the
  // model works on the copy.
  return adopt(bridge, model, "", file, converted);
}

// Takes a path, or asks for one when none is given, and sends it to open_pdf or open_copy by its
// extension.
Record open_file(Bridge& bridge, Openings& openings, const Args& args) {
  args.at_most(1);
  std::optional<std::string> given = optional_path_arg(args, 0);
  if (!given) {
    Record picked = pick_paths(bridge, "doc", false);
    if (picked.contains("error")) return picked;
    // A dialog closed without a choice gives an empty list, which is answered as cancelled and not
    // as an error.
    if (picked["paths"].empty()) return Record{{"cancelled", true}};
    given = picked["paths"][0].get<std::string>();
  }
  fs::path file(*given);
  std::error_code ec;
  if (given->empty()) throw std::system_error(ENOENT, std::generic_category(), *given);
  // A name too long or a circle of links is no missing file: its own error gives the sentence.
  (void)fs::status(file, ec);
  if (ec) throw std::system_error(ec, *given);
  need_regular_file(file);
  // The extension is compared in lower case, so REPORT.PDF is opened directly and not converted.
  if (ascii_lower(file.extension().string()) != ".pdf") {
    if (TabPtr open = tab_for(bridge, file)) {
      auto held = bridge.lock();
      return already_open(bridge, open, file);
    }
    return open_copy(bridge, openings, file, *given);
  }
  return open_pdf(bridge, file);
}

Record page_sizes_call(Bridge& bridge, const Args& args) {
  args.at_most(0);
  auto held = bridge.lock();
  return page_sizes(bridge);
}

Record unlock(Bridge& bridge, const Args& args) {
  args.at_most(1);
  std::string password = args.optional_text(0).value_or("");
  auto held = bridge.lock();
  std::shared_ptr<PdfModel> model = bridge.pending();
  if (!model) throw UserError("There's no locked file waiting - open it again.");
  fs::path file = model->path().value_or(fs::path("Document.pdf"));
  // After a wrong password the model stays pending, so the user can try again without reopening
  // the file.
  if (!model->authenticate(password)) return needs_password(file, true);
  // Cleared only once the password fits; the local pointer keeps the model alive until the new tab
  // takes it.
  bridge.set_pending(nullptr);
  return adopt(bridge, model, password, model->path(), Record());
}

}  // namespace

// Checks the source and the target of each tab, so a document is also found by the file it was
// saved to. A file that doesn't exist matches no tab.
TabPtr tab_for(Bridge& bridge, const fs::path& file) {
  auto wanted = resolved(file);
  if (!wanted) return nullptr;
  for (const TabPtr& tab : bridge.open_tabs()) {
    for (const auto& p : {tab->source, tab->target}) {
      if (!p) continue;
      auto r = resolved(*p);
      if (r && *r == *wanted) return tab;
    }
  }
  return nullptr;
}

Record adopt(Bridge& bridge, std::shared_ptr<PdfModel> model, const std::string& password,
             std::optional<fs::path> source, Record converted) {
  // open_pdf, open_copy and unlock already hold this lock when they get here, so it has to allow
  // the same thread to take it again.
  auto held = bridge.lock();
  // Must come before add_tab: it keeps the changes of the current tab, and afterwards the new tab
  // is the current one.
  bridge.hooks.keep_now();
  TabPtr tab = bridge.add_tab();
  tab->model = std::move(model);
  // Each tab has its own undo folder, named by its id, so this needs the tab to exist first.
  tab->model->keep_undo_steps_in(undo_folder_for(tab->id));
  tab->source = source ? source : tab->model->path();
  tab->target.reset();
  // An empty password leaves the field unset, and the document is then reported as not locked.
  if (!password.empty()) tab->password = password;
  tab->converted = std::move(converted);
  if (tab->source) bridge.hooks.remember(*tab->source);
  // Works on the current tab, so its model and source must be in place. It also works out the
  // document's key, which "remembers" reads further down.
  Record memory = bridge.hooks.read_opened();
  Record kept = bridge.hooks.kept_after_open();
  std::string line = "opened " + (tab->source ? tab->source->string() : std::string("a new document")) + " (" +
                     std::to_string(tab->model->page_count()) + " pages)";
  if (!tab->converted.is_null()) line += " as a PDF copy via " + tab->converted.value("via", std::string("?"));
  log().info(line);
  // Answers with the first page's size for all pages; the page_sizes call delivers the real ones
  // later.
  Record answer = opened_document_info(bridge);
  answer["memory"] = memory.is_object() ? memory : Record::object();
  answer["remembers"] = tab->doc_key.has_value();
  answer["kept"] = kept;
  answer["tabs"] = bridge.open_tabs().size();
  return answer;
}

// Without a window there is no dialog to show, so the answer is an error record that open_file
// passes on unchanged.
Record pick_paths(Bridge& bridge, const std::string& kind, bool many) {
  PageWindow* window = bridge.window();
  if (!window) return Record{{"error", "File pickers only work in the app window."}};
  Record paths = Record::array();
  for (const auto& p : window->open_dialog(picker_filters(kind, bridge.hooks.openable()), many))
    paths.push_back(p.string());
  return Record{{"paths", paths}};
}

void add_open_calls(CallTable& calls) {
  // Both calls share this one list, which lives as long as either of them is registered; with
  // separate lists open_stop would never find a running open.
  auto openings = std::make_shared<Openings>();
  calls.add({"open_file", "core", Wrapper::safe,
             [openings](Bridge& b, const Args& a) { return open_file(b, *openings, a); }});
  // Stops the opening of that path (as open_file was given it), when one is under way.
  calls.add({"open_stop", "core", Wrapper::safe, [openings](Bridge&, const Args& a) {
               a.at_most(1);
               return Record{{"stopped", openings->stop(a.text(0))}};
             }});
  calls.add({"unlock", "core", Wrapper::safe, unlock});
  calls.add({"page_sizes", "core", Wrapper::safe, page_sizes_call});
}

}  // namespace oz

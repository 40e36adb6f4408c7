// Save (an edited copy beside the opened file, never the file itself) and Save As.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "document/model/pdf_model.h"
#include "base/path_args.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_calls.h"
#include "shell/docs/document_info.h"
#include "shell/files/places.h"
#include "shell/files/save_target.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/log.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// Answers the save calls and works out the file names they use. save and save_as take the bridge's
// lock and need an open document before they touch the tab; save picks a target by itself where it
// can, while save_as_path settles a given or chosen name. Both lead to write_to, which writes the
// model, moves the tab's target and tells the hooks. That target is the state they share: once it
// is set, later saves go to the same file.
constexpr const char* EDITED = "_edited";

// Compares whole path components, so "/a/bc" isn't inside "/a/b", while a folder counts as inside
// itself. Both paths are resolved first, so links and ".." are followed; a path that can't be
// resolved answers false.
bool inside(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  fs::path f = fs::weakly_canonical(file, ec);
  if (ec) return false;
  fs::path d = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  auto [end, _] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
  return end == d.end();
}

fs::path with_pdf_extension(const fs::path& file) { return extension_rule(".pdf")(file); }

// Writes the current tab's document to `target`; the tab's target moves only once it is written.
Record write_to(Bridge& bridge, const fs::path& target, bool log_it) {
  Tab& tab = bridge.tab();
  PdfModel& model = bridge.need_doc();
  need_folder_of(target);
  // If this throws, the tab keeps its old target and no hook hears of a save that didn't happen.
  bool signed_bytes_kept = model.save_keeping_protection(target);
  tab.target = target;
  bridge.hooks.remember(target);
  bridge.hooks.read_saved(target);
  bridge.hooks.kept_saved(target);
  if (log_it) log().info("saved " + target.string());
  Record answer = document_info(bridge);
  answer["saved"] = target.string();
  std::string status = "Saved as " + target.filename().string() + ".";
  if (tab.password) status += " It still needs the same password to open.";
  // Added only when the document has signatures and the save couldn't keep the signed bytes.
  if (!signed_bytes_kept && model.signature_count() > 0) status += std::string(" ") + kSignatureRewritten;
  answer["status"] = status;
  return answer;
}

// No name given means the dialog, while an empty name is an error. The caller must already hold
// the bridge's lock, since none is taken here.
Record save_as_path(Bridge& bridge, std::optional<std::string> given) {
  if (!given) {
    PageWindow* window = bridge.window();
    if (!window) throw UserError("Save As needs the app window.");
    Tab& tab = bridge.tab();
    // An earlier target is offered again as it is; a tab never saved gets the name a plain save
    // would use beside its source.
    fs::path suggestion = tab.target   ? *tab.target
                          : tab.source ? saved_name(*tab.source)
                                       : home_dir() / "Document.pdf";
    auto chosen = choose_save_target(*window, suggestion.parent_path(), suggestion.filename().string(),
                                     {{"PDF files", {"*.pdf"}}}, with_pdf_extension);
    if (!chosen) return Record{{"cancelled", true}};
    return write_to(bridge, *chosen, false);
  }
  if (given->empty()) throw UserError("Choose a file name to save as.");
  return write_to(bridge, with_pdf_extension(fs::path(*given)), false);
}

Record save(Bridge& bridge, const Args& args) {
  args.at_most(0);
  auto held = bridge.lock();
  bridge.need_doc();
  Tab& tab = bridge.tab();
  // The first save sets the target, so a second one writes "report_edited.pdf" again instead of
  // asking saved_name for another name.
  if (tab.target) return write_to(bridge, *tab.target, true);
  if (!tab.source) return save_as_path(bridge, std::nullopt);
  fs::path base = *tab.source;
  // A source in the program's own data folder would put the copy there too, so only its file name
  // is kept and the copy goes to the documents folder.
  if (inside(base, config_dir())) base = documents_dir() / base.filename();
  return write_to(bridge, saved_name(base), true);
}

Record save_as(Bridge& bridge, const Args& args) {
  args.at_most(1);
  auto held = bridge.lock();  // held while the dialog is open, so other document calls wait
  bridge.need_doc();
  return save_as_path(bridge, optional_path_arg(args, 0));
}

}  // namespace

// Drops one "_edited" before adding it, so the endings don't pile up: "report_edited.pdf" has a
// 13-character stem, the last 7 go, and "report" becomes "report_edited.pdf" again before unique()
// sees it. The extension is always ".pdf", so "scan.png" gives "scan_edited.pdf".
fs::path saved_name(const fs::path& file) {
  std::string stem = file.stem().string();
  size_t n = std::string(EDITED).size();
  if (stem.size() >= n && stem.compare(stem.size() - n, n, EDITED) == 0) stem.erase(stem.size() - n);
  return unique(file.parent_path() / (stem + EDITED + ".pdf"));
}

// A non-empty XDG_DOCUMENTS_DIR is taken without looking whether it exists; the fallback is
// ~/Documents only when that is a folder, else the home folder.
fs::path documents_dir() {
  if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg) return xdg;
  fs::path h = home_dir();
  std::error_code ec;
  return fs::is_directory(h / "Documents", ec) ? h / "Documents" : h;
}

fs::path derived_base_file(Bridge& bridge) {
  Tab& tab = bridge.tab();
  if (tab.source) return *tab.source;
  if (tab.model && tab.model->path()) return *tab.model->path();
  return documents_dir() / "Document.pdf";
}

// The base file's path without its extension or one "_edited" ending: "/a/report_edited.pdf" gives
// "/a/report". Nothing here checks whether a file of that name exists.
fs::path derived_base(Bridge& bridge) {
  fs::path base = derived_base_file(bridge);
  std::string stem = base.stem().string();
  const std::string edited = "_edited";
  if (stem.size() >= edited.size() && stem.compare(stem.size() - edited.size(), edited.size(), edited) == 0)
    stem.erase(stem.size() - edited.size());
  return base.parent_path() / stem;
}

// A target that has since been deleted is passed over. With a conversion record on the tab the
// source isn't answered either; otherwise the source is returned without a check that it still
// exists.
std::optional<fs::path> on_disk(const Tab& tab) {
  std::error_code ec;
  if (tab.target && fs::exists(*tab.target, ec)) return tab.target;
  if (!tab.converted.is_null()) return std::nullopt;
  return tab.source;
}

void add_save_calls(CallTable& calls) {
  calls.add({"save", "core", Wrapper::safe, save});
  calls.add({"save_as", "core", Wrapper::safe, save_as});
}

}  // namespace oz

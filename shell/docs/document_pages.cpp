// Rendering, thumbnails, page operations, undo and redo, closing, and who signed the file.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "document/model/pdf_model.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_calls.h"
#include "shell/docs/document_info.h"
#include "shell/docs/render_limits.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// The range is checked on the 64-bit value before narrowing. Cast first, 4294967296 would turn
// into page 0 and pass.
int checked_page(PdfModel& model, int64_t i) {
  if (i < 0 || i >= model.page_count()) throw UserError("That page doesn't exist.");
  return int(i);
}

// Limits the zoom by the page's shown size, so a very large page can be drawn at less than was
// asked for.
double page_zoom(const PdfModel& model, int page, double zoom) {
  auto size = model.shown_size(page);
  return capped_zoom(zoom, size.w, size.h);
}

Record render_page(Bridge& bridge, const Args& args) {
  args.at_most(2);
  int64_t index = args.integer(0);
  double zoom = std::clamp(args.number(1), MIN_ZOOM, MAX_ZOOM);
  auto held = bridge.lock();
  PdfModel& model = bridge.need_doc();
  int page = checked_page(model, index);
  double used = page_zoom(model, page, zoom);
  std::string png = model.render_png(page, used);
  model.let_go_of_read_objects();
  // Answers the zoom really used, which can be lower than the one requested, so the caller can
  // scale the picture to fit.
  return Record{{"page", page}, {"zoom", used}, {"src", data_url(png, "image/png")}};
}

Record thumbnail(Bridge& bridge, const Args& args) {
  args.at_most(2);
  int64_t index = args.integer(0);
  double width = std::max(1.0, args.number_or(1, 120));
  auto held = bridge.lock();
  PdfModel& model = bridge.need_doc();
  int page = checked_page(model, index);
  double shown_width = model.shown_size(page).w;
  // The zoom is the wanted width over the page's width: 120 for a page 600 points wide gives 0.2.
  // A width of zero is replaced by 1 to avoid dividing by it.
  double zoom = page_zoom(model, page, width / (shown_width > 0 ? shown_width : 1));
  std::string jpeg = model.render_jpeg(page, zoom, 80);
  model.let_go_of_read_objects();
  return Record{{"page", page}, {"src", data_url(jpeg, "image/jpeg")}};
}

// Positive degrees turn right and negative ones left; a missing or zero angle means a quarter turn
// to the right.
std::string rotate(PdfModel& model, int page, const Args& args) {
  int64_t degrees = args.has(2) ? args.integer(2) : 0;
  if (degrees == 0) degrees = 90;
  if (degrees % 90 != 0) throw UserError("Pages can only be turned a quarter at a time.");
  // Full turns are dropped and the sign is kept: 450 becomes 90, and -450 becomes -90.
  model.rotate(page, int(degrees % 360));
  return "Page " + std::to_string(page + 1) + (degrees > 0 ? " turned right." : " turned left.");
}

// Page index 2 of report.pdf goes to report_page3.pdf in the same folder. For a converted document
// that is the folder of the original file, not the one holding the PDF copy.
fs::path extract_target(Bridge& bridge, int page) {
  Tab& tab = bridge.tab();
  std::optional<fs::path> base = tab.source ? tab.source : bridge.need_doc().path();
  fs::path folder = base ? base->parent_path() : documents_dir();
  std::string stem = base ? base->stem().string() : "Document";
  return unique(folder / (stem + "_page" + std::to_string(page + 1) + ".pdf"));
}

// Runs one page operation under the lock and answers with the document's new state. Operations
// that add, remove or reorder pages tell the bookmarks hook after the model has changed, using the
// same indexes as before the change; rotate and extract leave the numbering alone and don't call
// it.
Record page_op(Bridge& bridge, const Args& args) {
  args.at_most(3);
  std::string op = args.text(0);
  int64_t index = args.integer(1);
  auto held = bridge.lock();
  PdfModel& model = bridge.need_doc();
  int page = checked_page(model, index);
  std::string n = std::to_string(page + 1);
  std::string status;
  std::optional<fs::path> saved;
  if (op == "rotate") {
    status = rotate(model, page, args);
  } else if (op == "delete") {
    model.delete_page(page);
    bridge.hooks.bookmarks_after("delete", page, 0);
    status = "Page " + n + " deleted.";
  } else if (op == "duplicate") {
    model.duplicate_page(page);
    bridge.hooks.bookmarks_after("duplicate", page, 0);
    status = "Page " + n + " copied - the copy is page " + std::to_string(page + 2) + ".";
  } else if (op == "move") {
    // A target outside the document is pulled to the nearest end: in five pages, 9 becomes index
    // 4.
    int to = int(std::clamp<int64_t>(args.integer(2), 0, model.page_count() - 1));
    // A move onto its own place changes neither the model nor the bookmarks, and the status stays
    // empty.
    if (to != page) {
      model.move_page(page, to);
      bridge.hooks.bookmarks_after("move", page, to);
      status = "Page " + n + " moved to position " + std::to_string(to + 1) + ".";
    }
  } else if (op == "blank") {
    model.insert_blank(page);
    bridge.hooks.bookmarks_after("blank", page, 0);
    status = "Blank page added after page " + n + ".";
  } else if (op == "extract") {
    fs::path target = extract_target(bridge, page);
    // A page of a protected document keeps the document's password.
    model.extract_pages({page}, target, bridge.tab().password.value_or(""));
    saved = target;
    status = "Page " + n + " saved as " + target.filename().string() + ".";
  } else {
    // Thrown before any record is built, so an unknown name changes nothing.
    throw UserError("Unknown page action.");
  }
  Record answer = document_info(bridge);
  answer["status"] = status;
  if (saved) answer["saved"] = saved->string();
  return answer;
}

// An empty history is no error: the answer is still the full document record, with a status saying
// there was nothing to do.
Record undo_or_redo(Bridge& bridge, const Args& args, bool undo) {
  args.at_most(0);
  auto held = bridge.lock();
  PdfModel& model = bridge.need_doc();
  bool done = undo ? model.undo() : model.redo();
  Record answer = document_info(bridge);
  answer["status"] = undo ? (done ? "Undone." : "Nothing to undo.") : (done ? "Redone." : "Nothing to redo.");
  return answer;
}

Record close_document(Bridge& bridge, const Args& args) {
  args.at_most(0);
  bridge.hooks.keep_now();
  auto held = bridge.lock();
  TabPtr tab = bridge.current_tab();
  // A current tab that isn't in the list of open tabs is left alone, and the call still succeeds.
  if (bridge.find_tab(tab->id)) bridge.remove_tab(tab->id);
  return Record{{"ok", true}, {"tabs", bridge.tab_list()}};
}

// "CN=Ann Lee, O=Firm" or "common name: Ann Lee, ..." give "Ann Lee".
std::string common_name(const std::string& signer) {
  size_t at = 0;
  // The last piece ends at the string's length, so the step past its end makes `at` larger than
  // the size and stops the loop.
  while (at <= signer.size()) {
    size_t end = std::min(signer.find(',', at), signer.size());
    std::string piece = signer.substr(at, end - at);
    size_t first = piece.find_first_not_of(" \t");
    std::string trimmed = first == std::string::npos ? "" : piece.substr(first);
    // The lower-case copy serves only the comparison; the name is cut from the original text and
    // keeps its capitals.
    std::string low = trimmed;
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return std::tolower(c); });
    if (low.rfind("common name", 0) == 0) {
      size_t colon = trimmed.find(':');
      std::string name = colon == std::string::npos ? "" : trimmed.substr(colon + 1);
      size_t b = name.find_first_not_of(" \t"), e = name.find_last_not_of(" \t");
      return b == std::string::npos ? "" : name.substr(b, e - b + 1);
    }
    at = end + 1;
  }
  return signer;
}

// Copies the file's path and password under the lock, then checks the signatures without it, so
// the tab can be used or even closed meanwhile. The check reads the file on disk, not unsaved
// changes in the model.
Record signature_status(Bridge& bridge, const Args& args) {
  args.at_most(0);
  std::optional<fs::path> file;
  std::string password;
  {
    auto held = bridge.lock();
    Tab& tab = bridge.tab();
    if (tab.model && tab.model->signature_count() > 0) file = on_disk(tab);
    password = tab.password.value_or("");
  }
  Record list = Record::array();
  // No signatures, or no PDF on disk, gives an empty list and skips the slow check.
  if (!file) return Record{{"signatures", list}};
  for (const Record& result : bridge.hooks.verify_pdf(*file, password)) {  // slow: outside the lock
    std::string signer = common_name(result.value("signer", std::string()));
    Record changes = result.value("changes", Record());
    // Only these values, or none at all, count as harmless; an intact signature with any other
    // kind of later change is reported with "ok" false.
    bool changes_ok = changes.is_null() || changes == "NONE" || changes == "LTA_UPDATES";
    Record when = result.value("signed_at", Record());
    // A signing time that is missing or can't be read becomes null, and the signature is still
    // listed.
    auto nice = when.is_string() ? nice_time(when.get<std::string>()) : std::nullopt;
    list.push_back(Record{{"signer", signer.empty() ? "unknown" : signer},
                          {"when", nice ? Record(*nice) : Record()},
                          {"ok", result.value("intact", false) && changes_ok},
                          {"trusted", result.value("trusted", false)},
                          {"error", result.value("error", Record())}});
  }
  return Record{{"signatures", list}};
}

}  // namespace

// undo and redo share one function and differ only in the flag bound here.
void add_page_calls(CallTable& calls) {
  calls.add({"render_page", "core", Wrapper::safe, render_page});
  calls.add({"thumbnail", "core", Wrapper::safe, thumbnail});
  calls.add({"page_op", "core", Wrapper::safe, page_op});
  calls.add({"undo", "core", Wrapper::safe, [](Bridge& b, const Args& a) { return undo_or_redo(b, a, true); }});
  calls.add({"redo", "core", Wrapper::safe, [](Bridge& b, const Args& a) { return undo_or_redo(b, a, false); }});
  calls.add({"close_document", "core", Wrapper::safe, close_document});
  calls.add({"signature_status", "core", Wrapper::safe, signature_status});
}

}  // namespace oz

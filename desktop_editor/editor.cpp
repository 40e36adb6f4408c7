/*
 * Turns the commands of a PDF editor window into calls on one open PdfModel and shows the outcome
 * through EditorUi. Opening a file replaces the model and resets the page, search and zoom state
 * kept in state_. Edits, undo and redo change the model and then go through rebuild_page_list,
 * which refreshes the thumbnails and redraws the page; moving, zooming and searching go straight
 * to show_page. Search hits are tied to the model's change serial and dropped once it differs.
 * Work that must wait for the window is queued with ui_.later as a named command.
 */
#include "desktop_editor/editor.h"

#include <algorithm>
#include <cctype>

#include "desktop_editor/tool_table.h"
#include "document/annots/edits/form_fields.h"
#include "document/fonts/font_names.h"
#include "tools/finders.h"

namespace oz::editor {

namespace fs = std::filesystem;

namespace {

// Works on its own copy, so "A.PDF" passes too. The unsigned char matters: tolower is undefined
// for negative char values, which bytes of non-ASCII names can be.
bool ends_with_pdf(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return name.ends_with(".pdf");
}

Rect times(Rect r, double zoom) { return {r.x0 * zoom, r.y0 * zoom, r.x1 * zoom, r.y1 * zoom}; }

}  // namespace

Editor::Editor(EditorUi& ui) : find_office(find_soffice), ui_(ui), thumbs_(ui) {}

// Looks at the first argument alone. Without a PDF there, the open command is queued, so start
// returns before any dialog shows.
void Editor::start(const std::vector<std::string>& args) {
  if (!args.empty() && ends_with_pdf(args[0])) open(fs::path(args[0]));
  else ui_.later(100, {"pe::open"});
}

std::string Editor::file_name() const {
  return model_ && model_->path() ? model_->path()->filename().string() : "";
}

std::string Editor::stem() const { return model_ && model_->path() ? model_->path()->stem().string() : ""; }

// --- files ---

bool Editor::confirm_discard() {
  // True means the caller may drop the current document. After a yes the answer is save's own, so
  // a cancelled or failed save also stops the open or close that asked.
  if (!model_ || !model_->dirty()) return true;
  switch (ui_.ask_yes_no_cancel("Unsaved changes", "Save changes first?")) {
    case Answer::cancel: return false;
    case Answer::yes: return save();
    case Answer::no: return true;
  }
  return false;
}

void Editor::open(std::optional<fs::path> file) {
  if (!file) file = ui_.ask_open_file();
  if (!file || !confirm_discard()) return;
  // The new file is opened beside the current one. A read error, a cancelled prompt or a wrong
  // password returns before model_ is touched, and the old document stays open.
  std::unique_ptr<PdfModel> opened;
  std::string password;
  try {
    opened = std::make_unique<PdfModel>(*file);
    if (opened->needs_password()) {
      std::optional<std::string> typed = ui_.ask_password("Password", "This PDF is protected. Password:");
      if (!typed || !opened->authenticate(*typed)) {
        ui_.show_error(kAppTitle, "Wrong or missing password.");
        return;
      }
      password = *typed;
    }
  } catch (const std::exception& e) {
    ui_.show_error(kAppTitle, std::string("Could not open:\n") + e.what());
    return;
  }
  model_ = std::move(opened);
  state_.password = password;
  // Hits hold page numbers and boxes of the previous document, so they must be gone before the
  // first redraw below.
  state_.search_hits.clear();
  state_.search_idx = -1;
  state_.signed_warned = false;
  state_.page_no = 0;
  ui_.set_title(std::string(kAppTitle) + " - " + file_name());
  // The canvas has its width once the window is mapped (its first <Configure> fits then).
  state_.fit_pending = true;
  // A width of 1 or less means the canvas has no real size yet; fit_pending then leaves the
  // fitting to fit_once_sized.
  if (ui_.canvas_width() > 1) state_.zoom = fitted_zoom();
  ui_.later(50, {"pe::fit_once"});
  ui_.later(300, {"pe::signed_note"});
  rebuild_page_list();
  ui_.scroll_page_to(0);
  ui_.set_status("Opened " + file_name() + " - " + std::to_string(model_->page_count()) + " page(s)" +
                 restrictions_note());
}

// Said before the first edit: the file's owner limited changes, and saves keep that.
std::string Editor::restrictions_note() const {
  if (!model_ || !model_->restricts_changes()) return "";
  return ". " + std::string(kRestrictsChanges);
}

bool Editor::save() {
  if (!model_) return false;
  if (!model_->path()) return save_as();
  const fs::path target = *model_->path();
  // No leads to save_as rather than to a cancel, so backing out takes a second step, in the file
  // dialog, which makes save return false.
  if (ui_.ask_yes_no("Overwrite?", "Overwrite the original file?\n\n" + target.string() +
                                       "\n\nChoose No to save a copy instead."))
    return write(target);
  return save_as();
}

bool Editor::save_as() {
  if (!model_) return false;
  // A document from report.pdf is offered as report_edited.pdf; one that has no path yet as
  // document.pdf.
  std::optional<fs::path> target = ui_.ask_save_file(".pdf", model_->path() ? stem() + "_edited.pdf" : "document.pdf");
  return target && write(*target);
}

void Editor::save_with_password() {
  if (!model_) return;
  std::optional<std::string> password = ui_.ask_password("Password", "Password to open the PDF:");
  if (!password) return;
  // An empty password is refused with a message, while a cancelled prompt has no value at all and
  // ends silently above.
  if (password->empty()) {
    ui_.set_status("No password was given - nothing was saved.");
    return;
  }
  std::optional<fs::path> target = ui_.ask_save_file(".pdf", "protected.pdf");
  if (target) write(*target, *password);
}

// Every save ends here. A new password takes the plain save; otherwise save_keeping_protection
// tells whether the signed bytes survived. The flag stays false on the password route, so a signed
// document then gets the signature note as well. A throw becomes an error box and false, which
// confirm_discard relies on.
bool Editor::write(const fs::path& target, std::optional<std::string> new_password) {
  bool signed_bytes_kept = false;
  try {
    if (new_password)
      model_->save(target, *new_password);
    else
      signed_bytes_kept = model_->save_keeping_protection(target);
  } catch (const std::exception& e) {
    ui_.show_error("Save failed", e.what());
    return false;
  }
  if (new_password) state_.password = *new_password;
  ui_.set_title(std::string(kAppTitle) + " - " + target.filename().string());
  std::string status = "Saved " + target.string();
  if (!signed_bytes_kept && model_->signature_count() > 0) status += std::string(". ") + kSignatureRewritten;
  ui_.set_status(status);
  return true;
}

void Editor::close() {
  if (confirm_discard()) ui_.close_window();
}

// --- undo and pages ---

void Editor::undo() {
  if (!model_ || !model_->undo()) return;
  // The step undone may have added pages. On index 4 of five pages, going back to four gives
  // min(4, 3) = 3, the new last page.
  state_.page_no = std::min(state_.page_no, model_->page_count() - 1);
  rebuild_page_list();
  ui_.set_status("Undone");
}

void Editor::redo() {
  if (!model_ || !model_->redo()) return;
  state_.page_no = std::min(state_.page_no, model_->page_count() - 1);
  rebuild_page_list();
  ui_.set_status("Redone");
}

void Editor::page_op(const std::string& command, int amount) {
  if (!model_) return;
  // A reference, so assigning to `page` in the branches below also moves the page being shown.
  int& page = state_.page_no;
  try {
    if (command == "rotate") {
      model_->rotate(page, amount);
    } else if (command == "move") {
      // Moving the first page up gives target -1 and moving the last one down gives page_count;
      // both return with nothing changed.
      int target = page + amount;
      if (target < 0 || target >= model_->page_count()) return;
      model_->move_page(page, target);
      page = target;
    } else if (command == "duplicate") {
      model_->duplicate_page(page);
    } else if (command == "delete") {
      if (!ui_.ask_yes_no("Delete page", "Delete page " + std::to_string(page + 1) + "?")) return;
      model_->delete_page(page);
      // Once the last page is deleted its index is past the end, so the view steps back by one;
      // elsewhere the index stays and shows the page that followed.
      page = std::min(page, model_->page_count() - 1);
    } else if (command == "blank") {
      model_->insert_blank(page);
    } else if (command == "insert") {
      std::optional<fs::path> file = ui_.ask_open_file();
      if (!file) return;
      model_->insert_pdf(page, *file);
    } else if (command == "extract") {
      std::optional<fs::path> target = ui_.ask_save_file(".pdf", "page" + std::to_string(page + 1) + ".pdf");
      if (!target) return;
      model_->extract_pages({page}, *target);
      ui_.set_status("Saved " + target->string());
    } else {
      return;
    }
  } catch (const std::exception& e) {
    // Control goes on to the rebuild after an error too, so the screen shows what the model holds
    // now, even if the operation stopped halfway.
    ui_.show_error(kAppTitle, e.what());
  }
  rebuild_page_list();
}

// --- showing and moving around ---

void Editor::drop_stale_hits() {
  // find_next stores the serial its hits were found at. Any other serial means the boxes may no
  // longer fit the pages. The search text is kept, and the empty list makes the next find search
  // again.
  if (model_ && model_->change_serial() == state_.hits_serial) return;
  state_.search_hits.clear();
  state_.search_idx = -1;
}

void Editor::show_page() {
  if (!model_) return;
  drop_stale_hits();
  const int i = state_.page_no;
  const double zoom = state_.zoom;
  PixmapPtr picture = model_->render(i, zoom);
  std::vector<Rect> fields, hits;
  PagePtr page = model_->page(i);
  // Field boxes need the full conversion from page to canvas coordinates, unlike the hits below.
  for (const FormField& field : page_fields(page.get())) fields.push_back(model_->rect_to_canvas(i, field.box, zoom));
  // Hits are in display points already: only the zoom applies.
  for (const SearchHit& hit : state_.search_hits)
    if (hit.page == i)
      for (const Rect& r : hit.rects) hits.push_back(times(r, zoom));
  ui_.show_page(picture.get(), fields, hits, i + 1, model_->page_count());
  // The page and its picture are released before the thumbnails take their turn, so they aren't
  // held in memory during that work.
  picture.reset();
  page.reset();
  thumbs_.page_drawn(*model_);
  ui_.mark_thumb(i);
}

void Editor::rebuild_page_list() {
  if (!model_) return;
  thumbs_.rebuild(*model_, state_.page_no);
  show_page();
}

void Editor::go_to(int page) {
  if (!model_ || page < 0 || page >= model_->page_count()) return;
  state_.page_no = page;
  show_page();
  ui_.scroll_page_to(0);
}

void Editor::go_to_typed(const std::string& typed) {
  if (!model_) return;
  int count = model_->page_count();
  int number = 0;
  // Digits alone and at most eight of them, so stoi can neither throw nor overflow: 99999999 fits
  // an int. "-3" and "2a" are refused here, "0" by the range check.
  bool read = !typed.empty() && std::all_of(typed.begin(), typed.end(), [](unsigned char c) { return std::isdigit(c); }) &&
              typed.size() < 9;
  if (read) number = std::stoi(typed);
  if (!read || number < 1 || number > count) {
    std::string pages = "pages go from 1 to " + std::to_string(count) + ".";
    ui_.set_status(typed.empty() ? "Type a page number: " + pages : "There is no page " + typed + " - " + pages);
    // Redrawing hands the current page number to the window again after the refused entry.
    show_page();
    return;
  }
  go_to(number - 1);
}

void Editor::zoom_by(double factor) {
  double zoom = std::clamp(state_.zoom * factor, kMinZoom, kMaxZoom);
  // At a zoom limit the clamp gives back the current value, and the costly redraw is skipped.
  if (zoom == state_.zoom) return;
  state_.zoom = zoom;
  show_page();
}

// Bounded as every zoom is: a narrow page would otherwise ask for a picture of gigabytes.
double Editor::fitted_zoom() const {
  // The floor of 1 keeps the division below from blowing up on a page of no width. A canvas 1020
  // wide and a page 500 wide give 1000 / 500 = 2.0 before the clamp.
  double width = std::max(1.0, model_->shown_size(state_.page_no).w);
  return std::clamp(std::max(ui_.canvas_width() - 20, 200) / width, kMinZoom, kMaxZoom);
}

void Editor::fit_once_sized() {
  if (!model_ || !state_.fit_pending || ui_.canvas_width() <= 1) return;
  // Cleared before fitting, so this happens once per opened file and later calls leave the user's
  // own zoom alone.
  state_.fit_pending = false;
  fit_width();
}

void Editor::fit_width() {
  if (!model_) return;
  double zoom = fitted_zoom();
  if (zoom == state_.zoom) return;
  state_.zoom = zoom;
  show_page();
}

void Editor::find_next(const std::string& text) {
  if (!model_) return;
  drop_stale_hits();
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    ui_.set_status("Type the words to find first.");
    return;
  }
  // The same text with hits still valid steps to the next match; new text, or hits dropped after
  // an edit, searches the whole document again.
  if (text != state_.search_text || state_.search_hits.empty()) {
    state_.search_text = text;
    state_.search_hits = search_document(*model_, text, {});
    state_.hits_serial = model_->change_serial();
    state_.search_idx = -1;
    if (state_.search_hits.empty()) {
      ui_.set_status("'" + text + "' not found");
      show_page();
      return;
    }
  }
  // Starts at -1, so the first step lands on 0, and it wraps around: with three hits, index 2 is
  // followed by 0.
  state_.search_idx = (state_.search_idx + 1) % int(state_.search_hits.size());
  const SearchHit& hit = state_.search_hits[size_t(state_.search_idx)];
  state_.page_no = hit.page;
  show_page();
  // Hit boxes are unzoomed, so the top is scaled first. A hit at y0 = 200 with zoom 1.5 is at 300,
  // and the view scrolls to 200 to leave some text above it.
  double top = hit.rects.empty() ? 0 : hit.rects.front().y0 * state_.zoom;
  ui_.scroll_page_to(std::max(0.0, top - 100));
  ui_.set_status("Match " + std::to_string(state_.search_idx + 1) + " of " + std::to_string(state_.search_hits.size()));
}

// --- toolbar ---

void Editor::choose_tool(const std::string& key) {
  const Tool* tool = find_tool(key);
  // An unknown key leaves the current tool, status and cursor as they were.
  if (!tool) return;
  state_.tool = key;
  ui_.set_status(tool->tip);
  ui_.set_cursor(tool_cursor(key));
}

void Editor::set_width(int width) { state_.width = std::clamp(width, 1, 20); }

void Editor::set_font(const std::string& name) {
  // Names outside the table are ignored, so font_name isn't set here to a font the editor doesn't
  // offer.
  for (const auto& font : kChoosableFonts)
    if (name == font.name) state_.font_name = name;
}

void Editor::set_font_size(int size) { state_.font_size = std::clamp(size, 4, 96); }

// --- page list ---

int Editor::page_list_click(double y) {
  // A negative page means the click hit no thumbnail; it is returned without moving.
  int page = thumbs_.page_at(y);
  if (page >= 0) go_to(page);
  return page;
}

void Editor::thumbs_more(uint64_t generation) {
  // Fills the thumbnails in rounds, queueing another as long as fill_more reports more to do, so
  // the window can handle input in between. The generation travels with each round for fill_more
  // to check.
  if (model_ && thumbs_.fill_more(*model_, generation)) ui_.later(-1, {"pe::thumbs_more", std::to_string(generation)});
}

void Editor::thumbs_seen() {
  if (model_) thumbs_.fill_visible(*model_);
}

}  // namespace oz::editor

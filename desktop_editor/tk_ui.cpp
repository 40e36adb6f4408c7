/*
 * Carries out the editor's window requests by calling Tcl procedures and Tk commands through the
 * session, and reads their results back into C++ values. Questions return only once answered, and
 * those that can be dismissed give nullopt or cancel. Pixels skip the script level: fill_photo
 * copies them into a named Tk photo, which the page and the thumbnails then show by name. A
 * failing Tcl command surfaces as the session's std::runtime_error.
 */
#include "desktop_editor/tk_ui.h"

#include <stdexcept>

namespace oz::editor {

namespace {

// Gives a list with one {x0 y0 x1 y1} list for each rectangle, in the order given.
TclObj rect_list(const std::vector<Rect>& rects) {
  std::vector<TclObj> items;
  for (const Rect& r : rects)
    items.push_back(tcl_list({tcl_number(r.x0), tcl_number(r.y0), tcl_number(r.x1), tcl_number(r.y1)}));
  return tcl_list(items);
}

}  // namespace

bool TkUi::ask_yes_no(const std::string& title, const std::string& text) {
  return tk_.call_text({"pe_ui::ask", "yesno", title, text}) == "yes";
}

Answer TkUi::ask_yes_no_cancel(const std::string& title, const std::string& text) {
  std::string answer = tk_.call_text({"pe_ui::ask", "yesnocancel", title, text});
  // Whatever is neither yes nor no counts as cancel, so an unexpected answer never passes for a
  // decision.
  return answer == "yes" ? Answer::yes : answer == "no" ? Answer::no : Answer::cancel;
}

std::optional<std::string> TkUi::ask_password(const std::string& title, const std::string& prompt) {
  // A list: empty when the dialog was closed, else the one text typed.
  TclObj answer = tk_.call({tcl_text("pe_ui::password"), tcl_text(title), tcl_text(prompt)});
  Tcl_Obj* typed = nullptr;
  // A null element means the dialog was closed; an empty password that was typed is still returned
  // as an answer.
  if (Tcl_ListObjIndex(tk_.interp(), answer.get(), 0, &typed) != TCL_OK || !typed) return std::nullopt;
  return text_of(typed);
}

std::optional<std::filesystem::path> TkUi::ask_open_file(const std::string& kind) {
  std::string file = tk_.call_text({"pe_ui::open_file", kind});
  if (file.empty()) return std::nullopt;
  return std::filesystem::path(file);
}

std::optional<std::filesystem::path> TkUi::ask_save_file(const std::string& extension, const std::string& suggested) {
  std::string file = tk_.call_text({"pe_ui::save_file", extension, suggested});
  if (file.empty()) return std::nullopt;
  return std::filesystem::path(file);
}

std::optional<Metadata> TkUi::ask_properties(const Metadata& values) {
  static const char* const kKeys[] = {"title", "author", "subject", "keywords"};
  std::vector<TclObj> shown;
  // A key the document lacks is shown as an empty field, and at() runs only for keys known to be
  // there.
  for (const char* key : kKeys) shown.push_back(tcl_text(values.count(key) ? values.at(key) : ""));
  TclObj answer = tk_.call({tcl_text("pe_ui::properties"), tcl_list(shown)});
  int n = 0;
  Tcl_Obj** typed = nullptr;
  // Only a full list of four counts as an answer. The values are matched to kKeys by position, so
  // the Tcl procedure must return them in the order it received them. After a confirmed dialog all
  // four keys are present in the result, even those that were missing before.
  if (Tcl_ListObjGetElements(tk_.interp(), answer.get(), &n, &typed) != TCL_OK || n != 4) return std::nullopt;
  Metadata result;
  for (int k = 0; k < 4; ++k) result[kKeys[k]] = text_of(typed[k]);
  return result;
}

void TkUi::show_error(const std::string& title, const std::string& text) {
  tk_.call_text({"pe_ui::tell", "error", title, text});
}

void TkUi::show_info(const std::string& title, const std::string& text) {
  tk_.call_text({"pe_ui::tell", "info", title, text});
}

void TkUi::set_status(const std::string& text) { tk_.call_text({"pe_ui::status", text}); }

void TkUi::set_title(const std::string& text) { tk_.call_text({"wm", "title", ".", text}); }

// Runs only the waiting idle work, such as redrawing, and not key or mouse events, so a long
// action can show its status without another one starting in the middle.
void TkUi::paint_now() { tk_.call_text({"update", "idletasks"}); }

// Replaces the whole content of an existing photo. The pixmap is only read, and Tk copies its
// pixels, so the caller may drop it afterwards.
void TkUi::fill_photo(const std::string& name, fz_pixmap* picture) {
  Tcl_Interp* interp = tk_.interp();
  Tk_PhotoHandle photo = Tk_FindPhoto(interp, name.c_str());
  if (!photo) throw std::runtime_error("no picture " + name);
  Tk_PhotoImageBlock block{};
  block.pixelPtr = picture->samples;
  block.width = picture->w;
  block.height = picture->h;
  // The stride is the distance in bytes between rows, which may be more than width times pixel
  // size when rows are padded.
  block.pitch = int(picture->stride);
  block.pixelSize = picture->n;
  // An offset for alpha past the pixel says there is none: the picture is opaque.
  block.offset[0] = 0;
  // Red, green and blue are read from the first three bytes, so the pixmap must be RGB. With
  // alpha, n is 4 and the alpha offset is 3, inside the pixel; without it, n is 3 and the offset 3
  // lies just past it.
  block.offset[1] = 1;
  block.offset[2] = 2;
  block.offset[3] = picture->alpha ? picture->n - 1 : picture->n;
  // Blanked and resized before the copy, so nothing of a larger earlier picture remains around a
  // smaller one. The SET rule then overwrites pixels, transparency included, instead of blending
  // them with what was there.
  Tk_PhotoBlank(photo);
  if (Tk_PhotoSetSize(interp, photo, picture->w, picture->h) != TCL_OK ||
      Tk_PhotoPutBlock(interp, photo, &block, 0, 0, picture->w, picture->h, TK_PHOTO_COMPOSITE_SET) != TCL_OK)
    throw std::runtime_error(Tcl_GetStringResult(interp));
}

void TkUi::show_page(fz_pixmap* picture, const std::vector<Rect>& fields, const std::vector<Rect>& hits,
                     int page_number, int page_count) {
  // The pixels go in first, so the procedure lays out the page with its new picture already in
  // place.
  fill_photo("pe_page", picture);
  tk_.call({tcl_text("pe_ui::show_page"), tcl_int(picture->w), tcl_int(picture->h), rect_list(fields), rect_list(hits),
            tcl_int(page_number), tcl_int(page_count)});
}

void TkUi::scroll_page_to(double y) { tk_.call({tcl_text("pe_ui::scroll_page_to"), tcl_number(y)}); }

// Tk reports a width of 1 until the window has been laid out, so an early call gives no usable
// width.
int TkUi::canvas_width() { return std::stoi(tk_.call_text({"winfo", "width", ".c"})); }

void TkUi::set_cursor(const std::string& cursor) { tk_.call_text({".c", "configure", "-cursor", cursor}); }

void TkUi::focus_search() { tk_.call_text({"focus", ".bar.find"}); }

void TkUi::lay_out_thumbs(const std::vector<ThumbSlot>& slots, int current) {
  std::vector<TclObj> items;
  for (const ThumbSlot& s : slots) items.push_back(tcl_list({tcl_int(s.y), tcl_int(s.width), tcl_int(s.height)}));
  tk_.call({tcl_text("pe_ui::lay_out_thumbs"), tcl_list(items), tcl_int(current)});
}

void TkUi::mark_thumb(int current) { tk_.call({tcl_text("pe_ui::mark_thumb"), tcl_int(current)}); }

std::pair<double, double> TkUi::visible_thumb_rows() {
  TclObj rows = tk_.call({tcl_text("pe_ui::visible_rows")});
  Tcl_Obj *top = nullptr, *bottom = nullptr;
  Tcl_ListObjIndex(tk_.interp(), rows.get(), 0, &top);
  Tcl_ListObjIndex(tk_.interp(), rows.get(), 1, &bottom);
  // An answer with fewer than two elements gives an empty range at the top of the list instead of
  // an error.
  if (!top || !bottom) return {0, 0};
  return {number_of(tk_.interp(), top), number_of(tk_.interp(), bottom)};
}

// Tk makes up a name that is free, and that name is the picture's only handle. The photo lives
// until delete_picture is called with it or the interpreter goes.
std::string TkUi::new_picture(fz_pixmap* picture) {
  std::string name = tk_.call_text({"image", "create", "photo"});
  fill_photo(name, picture);
  return name;
}

void TkUi::delete_picture(const std::string& name) { tk_.call_text({"image", "delete", name}); }

void TkUi::show_thumb(int page, const std::string& picture) {
  tk_.call({tcl_text("pe_ui::show_thumb"), tcl_int(page), tcl_text(picture)});
}

// The words become a Tcl list, which is run later as one command: a word with spaces, such as "my
// file", stays a single argument. Any negative ms asks for idle time instead of a delay.
void TkUi::later(int ms, const std::vector<std::string>& command) {
  std::vector<TclObj> words;
  for (const auto& word : command) words.push_back(tcl_text(word));
  TclObj script = tcl_list(words);
  if (ms >= 0) {
    tk_.call({tcl_text("after"), tcl_int(ms), script});
    return;
  }
  // Once idle, then as a timer: a chain of these leaves events (and "update idletasks")
  // their turn between the links.
  tk_.call({tcl_text("after"), tcl_text("idle"), tcl_list({tcl_text("after"), tcl_int(0), script})});
}

// Destroying the main window also ends the loop in TkSession::run once no other main window is
// left.
void TkUi::close_window() { tk_.call_text({"destroy", "."}); }

}  // namespace oz::editor

// The editor's state and every command of its window, on the document model. The window
// (EditorUi) only shows and asks; nothing here knows Tk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop_editor/editor_ui.h"
#include "desktop_editor/thumb_list.h"
#include "document/model/pdf_model.h"
#include "document/text/text_search.h"

namespace oz::editor {

inline constexpr const char* kAppTitle = "PDF Editor";
inline constexpr const char* kRestrictsChanges =
    "This PDF restricts changes; saving keeps its protection and its owner's password.";
inline constexpr double kMinZoom = 0.2, kMaxZoom = 6;

struct EditorState {
  int page_no = 0;  // from 0
  double zoom = 1.25;
  std::string tool = "select";
  std::string color = "#ff0000";
  int width = 2;
  int font_size = 11;
  std::string font_name = "Helvetica";
  std::vector<SearchHit> search_hits;
  int search_idx = -1;
  std::string search_text;
  // The hits belong to this state of the document (its change serial).
  uint64_t hits_serial = 0;
  bool signed_warned = false;
  // A newly opened document is fitted to the width once the canvas has its real size.
  bool fit_pending = false;
  // The password the file was opened or last saved with (signing opens its copy with it).
  std::string password;
};

class Editor {
 public:
  explicit Editor(EditorUi& ui);
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // A first argument ending in ".pdf" (any case) is opened; else the open dialog, later.
  void start(const std::vector<std::string>& args);

  // Files.
  void open(std::optional<std::filesystem::path> file = std::nullopt);
  bool save();
  bool save_as();
  void save_with_password();
  void export_page_png();
  void export_text();
  void word_copy();
  void properties();
  void help();
  void close();

  // Undo, pages, moving around.
  void undo();
  void redo();
  void page_op(const std::string& command, int amount = 0);
  void go_to(int page);
  void go_to_typed(const std::string& typed);
  void zoom_by(double factor);
  void fit_width();
  void fit_once_sized();
  void find_next(const std::string& text);

  // Toolbar.
  void choose_tool(const std::string& key);
  void set_color(const std::string& color) { state_.color = color; }
  void set_width(int width);
  void set_font(const std::string& name);
  void set_font_size(int size);

  // Page list.
  int page_list_click(double y);
  void thumbs_more(uint64_t generation);
  void thumbs_seen();

  // The canvas tools (editor_tools.cpp). Points are canvas pixels of the page shown.
  // The left button went down with this tool: the click tools act here.
  void canvas_press(const std::string& tool, Point at);
  // The left button came up: the tool's drag from its start to its end, or the pen's stroke.
  void canvas_release(const std::string& tool, const std::vector<Point>& points);
  // An entry of the right button's menu: what it does to which page, annotation or point
  // (page space).
  struct MenuEntry {
    std::string label;
    std::string action;  // "delete", "edit", "paste", "fix"
    int page = 0;
    int xref = 0;
    Point at{};
  };
  // The menu's entries before its separator and "Undo".
  std::vector<MenuEntry> context_menu(Point at);
  void context_action(const MenuEntry& entry);

  // Fixing a word and rewriting a paragraph at a point of the page shown, in page space
  // (editor_text.cpp).
  void fix_word_at(Point page_point);
  void rewrite_paragraph_at(Point page_point);

  // The saved hand signature (editor_signature.cpp).
  void place_signature(const Rect& page_rect);
  void clear_saved_signature();

  // Digital signing (editor_signing.cpp): a visible block in this rectangle of the page shown
  // (page space), else an invisible signature.
  void digital_sign(std::optional<Rect> page_rect);
  // The note on a signed document, once per document.
  void signed_note();
  void verify_signatures();
  void create_certificate();
  void export_certificate();
  void open_trusted_folder();
  void signing_help();

  // Where LibreOffice is, if anywhere (the tests stand in for a machine without it).
  std::function<std::optional<std::filesystem::path>()> find_office;

  const EditorState& state() const { return state_; }
  const PdfModel* model() const { return model_.get(); }
  const ThumbList& thumbs() const { return thumbs_; }

 private:
  bool confirm_discard();
  // A new password protects the copy with it; without one the file's own protection is kept.
  bool write(const std::filesystem::path& target, std::optional<std::string> new_password = std::nullopt);
  void show_page();
  double fitted_zoom() const;
  void rebuild_page_list();
  void drop_stale_hits();
  std::string file_name() const;
  std::string stem() const;
  std::string restrictions_note() const;

  // The canvas tools' own.
  void fill_field(int xref);
  void place_text(Point page_point);
  void add_sticky_note(Point page_point);
  void drag_action(const std::string& tool, Point start, Point end);
  void add_stroke(const std::vector<Point>& points);

  // The text dialog's own.

  // The hand signature's own.
  std::optional<Record> signature_to_place();

  // Digital signing's own.
  struct Signing;
  void sign_chosen(const Signing& chosen);
  std::string verify_report();

  EditorUi& ui_;
  std::unique_ptr<PdfModel> model_;
  EditorState state_;
  ThumbList thumbs_;
};

}  // namespace oz::editor

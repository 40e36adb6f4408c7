// What the editor's commands ask of its window: dialogs, the status and title, the page on
// the canvas and the page list. The Tk window is one; every value crosses as data.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "document/model/doc_metadata.h"
#include "document/mupdf/mu_handles.h"
#include "document/mupdf/page_frame.h"

namespace oz::editor {

enum class Answer { yes, no, cancel };

// One page of the page list: where its picture goes and how big it is, in list pixels.
struct ThumbSlot {
  int y = 0, width = 0, height = 0;
};

class EditorUi {
 public:
  virtual ~EditorUi() = default;

  virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
  virtual Answer ask_yes_no_cancel(const std::string& title, const std::string& text) = 0;
  // The typed text, or nothing when the dialog was closed.
  virtual std::optional<std::string> ask_password(const std::string& title, const std::string& prompt) = 0;
  // Files of this kind: "pdf", "picture" (Images or All) or "certificate" (.pfx, .p12).
  virtual std::optional<std::filesystem::path> ask_open_file(const std::string& kind = "pdf") = 0;
  // A file of this extension (".pdf", ".png", ".txt"), suggesting this name.
  virtual std::optional<std::filesystem::path> ask_save_file(const std::string& extension,
                                                             const std::string& suggested) = 0;
  // The properties dialog over Title, Author, Subject and Keywords; nothing when closed.
  virtual std::optional<Metadata> ask_properties(const Metadata& values) = 0;
  virtual void show_error(const std::string& title, const std::string& text) = 0;
  virtual void show_info(const std::string& title, const std::string& text) = 0;

  virtual void set_status(const std::string& text) = 0;
  virtual void set_title(const std::string& text) = 0;
  // Draws what is waiting (before a long wait, so the status shows).
  virtual void paint_now() = 0;

  // The page's picture with the outlines of its form fields and search hits (canvas pixels),
  // the page number shown (from 1) and the page count.
  virtual void show_page(fz_pixmap* picture, const std::vector<Rect>& fields, const std::vector<Rect>& hits,
                         int page_number, int page_count) = 0;
  // Scrolls the page so that canvas pixel row y is at the top of the view.
  virtual void scroll_page_to(double y) = 0;
  virtual int canvas_width() = 0;
  virtual void set_cursor(const std::string& cursor) = 0;
  virtual void focus_search() = 0;

  // The page list: one slot per page (pictures come later), the current page marked.
  virtual void lay_out_thumbs(const std::vector<ThumbSlot>& slots, int current) = 0;
  virtual void mark_thumb(int current) = 0;
  // The rows of the page list in view now (list pixels, top and bottom).
  virtual std::pair<double, double> visible_thumb_rows() = 0;
  // A picture for the page list, by name; the same name may stand for several pages.
  virtual std::string new_picture(fz_pixmap* picture) = 0;
  virtual void delete_picture(const std::string& name) = 0;
  virtual void show_thumb(int page, const std::string& picture) = 0;

  // The canvas tools' questions (multi-line text, a choice).
  // The typed text (one line or several), or nothing when cancelled or closed.
  virtual std::optional<std::string> ask_multiline(const std::string& title, const std::string& text,
                                                   bool several_lines) = 0;
  // One line under a prompt ("URL:"), starting with the text given.
  virtual std::optional<std::string> ask_line(const std::string& title, const std::string& prompt,
                                              const std::string& text) = 0;
  // One of the choices, the current one (else the first) preselected; nothing when closed.
  virtual std::optional<std::string> ask_choice(const std::string& title, const std::vector<std::string>& choices,
                                                const std::string& current) = 0;

  // The text dialog.

  // The hand-signature dialog.

  // The digital-signing dialogs.

  // Runs the editor command (a pe:: command and its arguments) later: after `ms`
  // milliseconds, or when the window is idle for a negative value.
  virtual void later(int ms, const std::vector<std::string>& command) = 0;
  virtual void close_window() = 0;
};

}  // namespace oz::editor

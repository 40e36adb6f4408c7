// What the editor's commands ask of its window: dialogs, the status and title, the page on
// the canvas and the page list. The Tk window is one; every value crosses as data.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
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
  struct TextDialog {
    std::string title, text;
    std::vector<std::string> fonts;  // "Original - " + the resolved face, then the choosable names
    std::string detected;            // the original font's family, or "unknown"
    double size = 11;
    bool several_lines = false;
    std::optional<int> align;  // the alignment list shows only when there is one
  };
  struct TextChoice {
    std::string text;
    double size = 0;
    int font = 0;  // the index in `fonts`
    int align = 0;
  };
  // Nothing when cancelled; throws with the details when the dialog can't be built.
  virtual std::optional<TextChoice> ask_text_edit(const TextDialog& dialog) = 0;

  // The hand-signature dialog.
  // Starts from the signer's name and offers the handwriting styles by label. The record it
  // made, for build_signature: {type ink, strokes of fractions of the drawing area, colour} or
  // {type typed, name, font (a style's label or null), colour}; nothing when cancelled.
  virtual std::optional<Record> ask_signature(const std::string& name, const std::vector<std::string>& styles) = 0;

  // The digital-signing dialogs.
  struct IdentityForm {
    std::string name, email, org, country, password, repeated;
  };
  // The identity dialog, prefilled, with its grey note; `create` runs at every press of
  // Create and answers whether the dialog closes. Cancel closes it without a call.
  virtual void identity_dialog(const IdentityForm& start, const std::string& note,
                               const std::function<bool(const IdentityForm&)>& create) = 0;
  struct SignForm {
    std::string pfx, password, reason, location;
    bool timestamp = true;
    bool show_signature = false;
    std::string certify;  // the choice's own text
  };
  // The sign dialog; `visible` adds the saved-signature check box (disabled without
  // `has_signature`). `sign` runs at every press of "Sign and save as…" as create does.
  virtual void sign_dialog(const SignForm& start, bool visible, bool has_signature,
                           const std::function<bool(const SignForm&)>& sign) = 0;
  // The signatures' report, read-only, until closed.
  virtual void show_signatures(const std::string& report) = 0;
  virtual void show_warning(const std::string& title, const std::string& text) = 0;

  // Runs the editor command (a pe:: command and its arguments) later: after `ms`
  // milliseconds, or when the window is idle for a negative value.
  virtual void later(int ms, const std::vector<std::string>& command) = 0;
  virtual void close_window() = 0;
};

}  // namespace oz::editor

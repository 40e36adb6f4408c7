// The editor's window on Tk: each request is a call of a pe_ui:: procedure of editor.tcl
// with its values as Tcl objects; pictures go straight into Tk photos.
#pragma once

#include "desktop_editor/editor_ui.h"
#include "desktop_editor/tk_session.h"

namespace oz::editor {

// Implements the abstract window interface, so the editor's logic needs no knowledge of Tk. It
// holds no window state of its own: everything lives in the interpreter, and the methods are
// spread over several source files by kind of dialog. As Tk works from a single thread, the calls
// belong on the one that made the session.
class TkUi : public EditorUi {
 public:
  // Keeps a reference only, so the session must outlive this object. The pe_ui:: procedures must
  // be loaded before the first request that uses them.
  explicit TkUi(TkSession& tk) : tk_(tk) {}

  bool ask_yes_no(const std::string& title, const std::string& text) override;
  Answer ask_yes_no_cancel(const std::string& title, const std::string& text) override;
  // For the questions that return an optional, nullopt means dismissed, which differs from an
  // empty text where one can be typed.
  std::optional<std::string> ask_password(const std::string& title, const std::string& prompt) override;
  std::optional<std::filesystem::path> ask_open_file(const std::string& kind = "pdf") override;
  std::optional<std::filesystem::path> ask_save_file(const std::string& extension, const std::string& suggested) override;
  std::optional<Metadata> ask_properties(const Metadata& values) override;
  void show_error(const std::string& title, const std::string& text) override;
  void show_info(const std::string& title, const std::string& text) override;

  void set_status(const std::string& text) override;
  void set_title(const std::string& text) override;
  void paint_now() override;

  // The pixmap stays the caller's and is copied during the call. It goes into the photo named
  // pe_page, which must already exist.
  void show_page(fz_pixmap* picture, const std::vector<Rect>& fields, const std::vector<Rect>& hits, int page_number,
                 int page_count) override;
  void scroll_page_to(double y) override;
  int canvas_width() override;
  void set_cursor(const std::string& cursor) override;
  void focus_search() override;

  void lay_out_thumbs(const std::vector<ThumbSlot>& slots, int current) override;
  void mark_thumb(int current) override;
  std::pair<double, double> visible_thumb_rows() override;
  // The returned name is what show_thumb and delete_picture expect. Each new picture needs a
  // delete_picture in time, or its pixels stay in memory while the window lives.
  std::string new_picture(fz_pixmap* picture) override;
  void delete_picture(const std::string& name) override;
  void show_thumb(int page, const std::string& picture) override;

  // The canvas tools' questions (tk_questions.cpp).
  std::optional<std::string> ask_multiline(const std::string& title, const std::string& text,
                                           bool several_lines) override;
  std::optional<std::string> ask_line(const std::string& title, const std::string& prompt,
                                      const std::string& text) override;
  std::optional<std::string> ask_choice(const std::string& title, const std::vector<std::string>& choices,
                                        const std::string& current) override;

  // The text dialog (tk_text_dialog.cpp).
  std::optional<TextChoice> ask_text_edit(const TextDialog& dialog) override;

  // The hand-signature dialog (tk_signature_dialog.cpp).
  std::optional<Record> ask_signature(const std::string& name, const std::vector<std::string>& styles) override;

  // The digital-signing dialogs (tk_signing_dialogs.cpp).
  void identity_dialog(const IdentityForm& start, const std::string& note,
                       const std::function<bool(const IdentityForm&)>& create) override;
  // The callback runs while the dialog is open: true closes it, false keeps it for another try
  // with the values still typed in.
  void sign_dialog(const SignForm& start, bool visible, bool has_signature,
                   const std::function<bool(const SignForm&)>& sign) override;
  void show_signatures(const std::string& report) override;
  void show_warning(const std::string& title, const std::string& text) override;

  // Returns at once; the command runs from the event loop after ms milliseconds, or when idle for
  // a negative ms.
  void later(int ms, const std::vector<std::string>& command) override;
  void close_window() override;

 protected:
  TkSession& tk_;

 private:
  // Throws std::runtime_error when no photo has that name or Tk can't take the pixels.
  void fill_photo(const std::string& name, fz_pixmap* picture);
};

}  // namespace oz::editor

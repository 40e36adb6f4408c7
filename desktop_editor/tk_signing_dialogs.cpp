// The digital-signing dialogs of signing.tcl: each stays open while the editor checks what
// was typed, and is destroyed (passwords and all) however its loop ends.
#include <stdexcept>

#include "desktop_editor/tk_ui.h"

namespace oz::editor {

namespace {

class OpenDialog {
 public:
  OpenDialog(TkSession& tk, const char* path) : tk_(tk), path_(path) {}
  ~OpenDialog() {
    try {
      tk_.call_text({"pe_ui::signing_close", path_});
    } catch (...) {
      // The window went with the program.
    }
  }
  OpenDialog(const OpenDialog&) = delete;
  OpenDialog& operator=(const OpenDialog&) = delete;

  // What was pressed next: "cancel" once the dialog is gone.
  std::string next() { return tk_.call_text({"pe_ui::signing_wait", path_}); }

  // The dialog's values as the named procedure lists them, read out of Tcl's result at once.
  std::vector<std::string> values(const char* procedure, size_t count) {
    TclObj list = tk_.call({tcl_text(procedure), tcl_text(path_)});
    Tcl_ResetResult(tk_.interp());
    int n = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(tk_.interp(), list.get(), &n, &items) != TCL_OK || size_t(n) != count)
      throw std::runtime_error("the dialog's values could not be read");
    std::vector<std::string> texts;
    for (int i = 0; i < n; ++i) texts.push_back(text_of(items[i]));
    return texts;
  }

 private:
  TkSession& tk_;
  const char* path_;
};

}  // namespace

void TkUi::identity_dialog(const IdentityForm& start, const std::string& note,
                           const std::function<bool(const IdentityForm&)>& create) {
  tk_.call({tcl_text("pe_ui::identity_dialog"),
            tcl_list({tcl_text(start.name), tcl_text(start.email), tcl_text(start.org), tcl_text(start.country)}),
            tcl_text(note)});
  OpenDialog dialog(tk_, ".create");
  while (dialog.next() == "create") {
    std::vector<std::string> v = dialog.values("pe_ui::identity_values", 6);
    if (create({v[0], v[1], v[2], v[3], v[4], v[5]})) return;
  }
}

void TkUi::sign_dialog(const SignForm& start, bool visible, bool has_signature,
                       const std::function<bool(const SignForm&)>& sign) {
  tk_.call({tcl_text("pe_ui::sign_dialog"),
            tcl_list({tcl_text(start.pfx), tcl_text(start.reason), tcl_text(start.location), tcl_int(start.timestamp),
                      tcl_int(start.show_signature), tcl_text(start.certify)}),
            tcl_int(visible), tcl_int(has_signature)});
  OpenDialog dialog(tk_, ".sign");
  for (std::string pressed; (pressed = dialog.next()) != "cancel";) {
    if (pressed == "pick") {
      // A cancelled choice keeps the file there was.
      if (std::optional<std::filesystem::path> file = ask_open_file("certificate"))
        tk_.call({tcl_text("pe_ui::signing_set_entry"), tcl_text(".sign.pfx"), tcl_text(file->string())});
      continue;
    }
    std::vector<std::string> v = dialog.values("pe_ui::sign_values", 7);
    if (sign({v[0], v[1], v[2], v[3], v[4] == "1", v[5] == "1", v[6]})) return;
  }
}

void TkUi::show_signatures(const std::string& report) {
  tk_.call({tcl_text("pe_ui::signatures"), tcl_text(report)});
}

void TkUi::show_warning(const std::string& title, const std::string& text) {
  tk_.call_text({"pe_ui::tell", "warning", title, text});
}

}  // namespace oz::editor

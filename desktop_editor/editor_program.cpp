/*
 * Builds the running editor: a Tk session, the window on it, the Editor behind the window, and the
 * pe:: commands through which the script reaches the Editor. Control goes from a script command
 * through a small lambda, which converts the Tcl arguments, into an Editor method. Construction
 * order matters, since the commands capture the Editor and the script that uses them is evaluated
 * after they are defined. The font index is built on its own thread, which the destructor waits
 * for.
 */
#include "desktop_editor/editor_program.h"

#include "desktop_editor/tool_table.h"
#include "document/fonts/font_index.h"
#include "document/fonts/font_names.h"
#include "shell/files/places.h"

namespace oz::editor {

EditorProgram::EditorProgram(const MakeUi &make_ui) {
  ui_ = make_ui ? make_ui(tk_) : std::make_unique<TkUi>(tk_);
  editor_ = std::make_unique<Editor>(*ui_);
  // Needs editor_ to exist, because the commands bind to it, and has to come before the script,
  // which builds its toolbar from pe::tools.
  define_commands();
  tk_.eval(kEditorTcl);
  // The font folders are set before the thread starts, so the index is not being built while they
  // change.
  configure_font_places({default_font_folders(), config_dir()});
  // An exception that left the thread's function would end the whole program, so everything is
  // caught inside it.
  fonts_ = std::thread([] {
    try {
      shared_font_index();
    } catch (...) {
      // Without the index the fonts of a page are still found one by one.
    }
  });
}

// Destroying a thread that is still joinable terminates the program, so closing waits until the
// index is done. The editor goes before ui_, to which it holds a reference.
EditorProgram::~EditorProgram() {
  if (fonts_.joinable())
    fonts_.join();
  editor_.reset();
}

void EditorProgram::start(const std::vector<std::string> &args) {
  editor_->start(args);
}

// Turns a std::exception from the body into an error box and an empty result, so the script
// carries on as after a normal call. If showing the box throws too, that second failure is
// dropped.
void EditorProgram::define_guarded(const std::string &name, Body body) {
  tk_.define(name, [this, body](Args args) -> TclObj {
    try {
      return body(args);
    } catch (const std::exception &error) {
      try {
        ui_->show_error(kAppTitle, error.what());
      } catch (...) {
      }
    }
    return TclObj();
  });
}

void EditorProgram::define_commands() {
  // The lambdas capturing e refer to the Editor itself, not to this local name, so they stay valid
  // after this function returns, until editor_ is reset.
  Editor &e = *editor_;
  Tcl_Interp *interp = tk_.interp();
  auto plain = [&](const char *name, std::function<void()> body) {
    define_guarded(name, [body](Args) {
      body();
      return TclObj();
    });
  };
  plain("pe::open", [&e] { e.open(); });
  plain("pe::save", [&e] { e.save(); });
  plain("pe::save_as", [&e] { e.save_as(); });
  plain("pe::save_password", [&e] { e.save_with_password(); });
  plain("pe::export_png", [&e] { e.export_page_png(); });
  plain("pe::export_text", [&e] { e.export_text(); });
  plain("pe::word_copy", [&e] { e.word_copy(); });
  plain("pe::properties", [&e] { e.properties(); });
  plain("pe::help", [&e] { e.help(); });
  plain("pe::close", [&e] { e.close(); });
  plain("pe::undo", [&e] { e.undo(); });
  plain("pe::redo", [&e] { e.redo(); });
  // No range check is made here: on page 0 go_to receives -1, and on the last page the page count.
  plain("pe::prev", [&e] { e.go_to(e.state().page_no - 1); });
  plain("pe::next", [&e] { e.go_to(e.state().page_no + 1); });
  plain("pe::fit_width", [&e] { e.fit_width(); });
  plain("pe::fit_once", [&e] { e.fit_once_sized(); });
  plain("pe::thumbs_seen", [&e] { e.thumbs_seen(); });
  plain("pe::focus_search", [this] { ui_->focus_search(); });
  define_guarded("pe::page_op", [&e, interp](Args a) {
    // The amount is optional in the script; without it 0 is passed, the same as page_op's default.
    e.page_op(text_arg(a, 0), a.size() > 1 ? int(integer_of(interp, a[1])) : 0);
    return TclObj();
  });
  define_guarded("pe::go_typed", [&e](Args a) {
    e.go_to_typed(text_arg(a, 0));
    return TclObj();
  });
  define_guarded("pe::zoom", [&e, interp](Args a) {
    // at(0) throws when the script gives no argument, and define_guarded shows that as an error
    // box instead of reading past the end.
    e.zoom_by(number_of(interp, a.at(0)));
    return TclObj();
  });
  define_guarded("pe::find", [&e](Args a) {
    e.find_next(text_arg(a, 0));
    return TclObj();
  });
  define_guarded("pe::tool", [&e](Args a) {
    e.choose_tool(text_arg(a, 0));
    return TclObj();
  });
  define_guarded("pe::color", [&e](Args a) {
    e.set_color(text_arg(a, 0));
    return TclObj();
  });
  define_guarded("pe::width", [&e, interp](Args a) {
    e.set_width(int(integer_of(interp, a.at(0))));
    return TclObj();
  });
  define_guarded("pe::font", [&e](Args a) {
    e.set_font(text_arg(a, 0));
    return TclObj();
  });
  define_guarded("pe::size", [&e, interp](Args a) {
    e.set_font_size(int(integer_of(interp, a.at(0))));
    return TclObj();
  });
  define_guarded("pe::thumb_click", [&e, interp](Args a) {
    return tcl_int(e.page_list_click(number_of(interp, a.at(0))));
  });
  define_guarded("pe::thumbs_more", [&e, interp](Args a) {
    e.thumbs_more(uint64_t(integer_of(interp, a.at(0))));
    return TclObj();
  });
  // What the script builds the toolbar from.
  tk_.define("pe::tools", [](Args) {
    std::vector<TclObj> tools;
    for (const Tool &t : TOOLS)
      tools.push_back(
          tcl_list({tcl_text(t.key), tcl_text(t.label), tcl_int(t.group)}));
    return tcl_list(tools);
  });
  tk_.define("pe::fonts", [](Args) {
    std::vector<TclObj> names;
    for (const auto &font : kChoosableFonts)
      names.push_back(tcl_text(font.name));
    return tcl_list(names);
  });
  tk_.define("pe::state", [&e](Args) {
    const EditorState &s = e.state();
    // A flat list of alternating names and values, which Tcl can read as a dict. It is built anew
    // at each call, so the script gets the current settings.
    return tcl_list({tcl_text("tool"), tcl_text(s.tool), tcl_text("color"),
                     tcl_text(s.color), tcl_text("width"), tcl_int(s.width),
                     tcl_text("font"), tcl_text(s.font_name), tcl_text("size"),
                     tcl_int(s.font_size)});
  });
  define_tool_commands();
  define_signature_commands();
  define_signing_commands();
}

} // namespace oz::editor

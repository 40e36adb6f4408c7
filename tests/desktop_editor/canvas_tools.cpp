/*
 * Drives the editor window with generated mouse events on the canvas .c, toolbar buttons and menu
 * entries, then reads the saved file back through qpdf instead of the editor's own code. A test
 * calls open() first, then choose() and a mouse method. A question holds up the call that opens
 * it, so when_shown() has to be called before the press that brings it up.
 */
#include "tests/desktop_editor/canvas_tools.h"

#include "document/text/text_search.h"
#include "tests/tools/tool_fixtures.h"

namespace oz::test {

namespace fs = std::filesystem;

namespace {

// Polls on the window's own loop, as the message-box watcher does, so it runs inside the
// question's wait.
constexpr const char* kWhenShown = R"TCL(
namespace eval pe_test {
    variable seen {}
}
proc pe_test::when_shown {w script} {
    if {[winfo exists $w] && [winfo ismapped $w]} {
        uplevel #0 $script
        return
    }
    after 10 [list pe_test::when_shown $w $script]
}
# Keys go to the window with the focus, which the X server hands over in its own time.
proc pe_test::keys_to {w script} {
    focus -force $w
    if {[focus] eq $w} {
        uplevel #0 $script
        return
    }
    after 10 [list pe_test::keys_to $w $script]
}
)TCL";

std::string number(double v) { return std::to_string(v); }

}  // namespace

void CanvasTools::SetUp() {
  EditorWindow::SetUp();
  // Evaluated for each test, which also sets pe_test::seen back to an empty list.
  tcl(kWhenShown);
}

void CanvasTools::open(const fs::path& pdf) {
  start({pdf.string()});
  ASSERT_NE(editor().model(), nullptr);
  // Positions depend on this wait: canvas_box_of() scales by the current zoom, which the fit may
  // still change.
  ASSERT_TRUE(pump_until([&] { return !work_waiting(); }));
}

void CanvasTools::choose(const std::string& tool) { tcl(".tb.t_" + tool + " invoke"); }

void CanvasTools::press(double x, double y) {
  call({"event", "generate", ".c", "<ButtonPress-1>", "-x", number(x), "-y", number(y)});
  call({"event", "generate", ".c", "<ButtonRelease-1>", "-x", number(x), "-y", number(y)});
}

void CanvasTools::drag(double x0, double y0, double x1, double y1) {
  call({"event", "generate", ".c", "<ButtonPress-1>", "-x", number(x0), "-y", number(y0)});
  // Four even steps, the last on the end point itself: a drag from 0 to 100 moves to 25, 50, 75
  // and 100 before the release.
  for (int step = 1; step <= 4; ++step) {
    double t = step / 4.0;
    call({"event", "generate", ".c", "<B1-Motion>", "-x", number(x0 + (x1 - x0) * t), "-y",
          number(y0 + (y1 - y0) * t)});
  }
  call({"event", "generate", ".c", "<ButtonRelease-1>", "-x", number(x1), "-y", number(y1)});
}

void CanvasTools::right_click(double x, double y) {
  call({"event", "generate", ".c", "<Button-3>", "-x", number(x), "-y", number(y)});
}

// Takes the first hit on the shown page that has a rectangle and multiplies it by the zoom: at
// zoom 1.5, a box from 100 to 200 becomes 150 to 300. Only the hit's first rectangle is used.
// Without a match the test fails and a default Rect comes back.
Rect CanvasTools::canvas_box_of(const std::string& text) {
  for (const SearchHit& hit : search_document(model(), text, {}))
    if (hit.page == editor().state().page_no && !hit.rects.empty()) {
      Rect r = hit.rects.front();
      double z = editor().state().zoom;
      return {r.x0 * z, r.y0 * z, r.x1 * z, r.y1 * z};
    }
  ADD_FAILURE() << "no " << text << " on the page";
  return {};
}

// Returns at once if the window is not up yet and looks again every 10 ms. The script runs a
// single time, at global level, so each question needs its own call.
void CanvasTools::when_shown(const std::string& window, const std::string& script) {
  call({"pe_test::when_shown", window, script});
}

std::vector<std::string> CanvasTools::seen() {
  std::vector<std::string> items;
  int n = std::stoi(tcl("llength $pe_test::seen"));
  // lindex undoes Tcl's list quoting, so a text with spaces, brackets or braces comes back as it
  // was recorded.
  for (int i = 0; i < n; ++i) items.push_back(call({"lindex", tcl("set pe_test::seen"), std::to_string(i)}));
  return items;
}

fs::path CanvasTools::save_as(const std::string& name) {
  fs::path out = dir / name;
  ui->files.push_back(out);
  menu(".mb.file", "Save As…");
  EXPECT_TRUE(fs::exists(out));
  return out;
}

std::vector<nlohmann::json> annotations_of(const fs::path& pdf) {
  // Fonts and form XObjects have a /Subtype too, so a dictionary counts only with a /Rect and a
  // subtype from this list. A kind not listed here is silently left out of the result.
  static const std::vector<std::string> kSubtypes = {"/Text",   "/FreeText",  "/Line",      "/Square", "/Circle",
                                                     "/Ink",    "/Highlight", "/Underline", "/StrikeOut", "/Link",
                                                     "/Widget", "/Redact"};
  nlohmann::json all = nlohmann::json::parse(output_of({"/usr/bin/qpdf", "--json=2", "--json-key=qpdf", pdf.string()}));
  std::vector<nlohmann::json> found;
  // The second element of "qpdf" holds the objects; streams have no "value" entry and are skipped.
  for (const auto& [key, object] : all["qpdf"][1].items()) {
    if (!object.contains("value") || !object["value"].is_object()) continue;
    const nlohmann::json& dict = object["value"];
    if (dict.contains("/Subtype") && dict.contains("/Rect") &&
        std::find(kSubtypes.begin(), kSubtypes.end(), dict["/Subtype"]) != kSubtypes.end())
      found.push_back(dict);
  }
  return found;
}

std::vector<nlohmann::json> annotations_of(const fs::path& pdf, const std::string& subtype) {
  std::vector<nlohmann::json> of;
  for (const auto& dict : annotations_of(pdf))
    if (dict["/Subtype"] == subtype) of.push_back(dict);
  return of;
}

}  // namespace oz::test

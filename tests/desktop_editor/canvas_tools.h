// The canvas tools' tests: the editor window with a document open, real mouse events on its
// canvas, questions answered by scripts of the window's own event loop, and the saved file
// read back by qpdf.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/desktop_editor/editor_window.h"

namespace oz::test {

class CanvasTools : public EditorWindow {
 protected:
  void SetUp() override;

  // Opens the file and waits until the fit and the page list have settled.
  void open(const std::filesystem::path& pdf);
  // Chooses the tool with its toolbar button.
  void choose(const std::string& tool);
  // Canvas pixels (the canvas is not scrolled, so window pixels too).
  void press(double x, double y);
  void drag(double x0, double y0, double x1, double y1);
  void right_click(double x, double y);
  // The canvas box of the first match of the text on the page shown.
  Rect canvas_box_of(const std::string& text);

  // Runs the script once the window exists and is mapped (a question opening later).
  void when_shown(const std::string& window, const std::string& script);
  // What the script recorded: pe_test::seen as a list of texts.
  std::vector<std::string> seen();

  size_t undo_steps() { return model().undo_stack().size(); }
  // Saves through File > Save As… and answers the path.
  std::filesystem::path save_as(const std::string& name);
};

// The annotations of a saved file as qpdf's JSON gives their dictionaries.
std::vector<nlohmann::json> annotations_of(const std::filesystem::path& pdf);
// Only those of one subtype ("/Square").
std::vector<nlohmann::json> annotations_of(const std::filesystem::path& pdf, const std::string& subtype);

}  // namespace oz::test

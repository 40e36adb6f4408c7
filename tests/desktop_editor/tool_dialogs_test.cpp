// The tools whose work is a dialog of their own reach it from the canvas: a click or a drag
// opens the right window, and closing it leaves the document as it was.
#include "tests/desktop_editor/canvas_tools.h"
#include "tests/desktop_editor/editor_pdfs.h"

namespace oz::test {
namespace {

struct ToolDialog {
  const char* name;
  const char* tool;
  bool drag;
  const char* window;  // the dialog's window, or "" for a message box
  const char* title;
  const char* close;  // the script that closes it
};

const ToolDialog kToolDialogs[] = {
    {"whiteout", "whiteout", false, ".textedit", "Replace text", ".textedit.cancel invoke"},
    {"block", "block", false, ".textedit", "Rewrite paragraph", ".textedit.cancel invoke"},
    {"signature", "signature", true, ".signature", "Your signature", ".signature.bottom.cancel invoke"},
    {"dsign", "dsign", true, "", "No certificate", ""},
};

void PrintTo(const ToolDialog& c, std::ostream* out) { *out << c.name; }

class ToolDialogs : public CanvasTools, public ::testing::WithParamInterface<ToolDialog> {};

TEST_P(ToolDialogs, OpenFromTheCanvasAndClosingChangesNothing) {
  const ToolDialog& c = GetParam();
  open(copy_in(pdftex_pages(1), "page.pdf"));
  Rect word = canvas_box_of("lantern");
  choose(c.tool);
  std::string window = c.window;
  if (!window.empty())
    when_shown(window, std::string("lappend pe_test::seen [wm title ") + c.window + "]; " + c.close);
  else
    answer({"no"});
  double x = (word.x0 + word.x1) / 2, y = (word.y0 + word.y1) / 2;
  if (c.drag) drag(x - 40, y - 20, x + 40, y + 20);
  else press(x, y);

  if (!window.empty()) {
    EXPECT_EQ(seen(), std::vector<std::string>{c.title});
    EXPECT_EQ(tcl("winfo exists " + window), "0");
  } else {
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, c.title);
  }
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_FALSE(model().dirty());
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolDialogs, ::testing::ValuesIn(kToolDialogs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace oz::test

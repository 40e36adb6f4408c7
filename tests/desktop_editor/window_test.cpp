// The window itself: the painted page, the page list's mouse, the wheel, keys, and values
// from files and documents that stay text.
#include "document/model/doc_metadata.h"
#include "tests/desktop_editor/editor_pdfs.h"
#include "tests/desktop_editor/editor_window.h"
#include "tests/desktop_editor/tcl_numbers.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

using Window = EditorWindow;

// Objects MuPDF holds parsed, of every object of the file.
int objects_read(pdf_document* doc) {
  // MuPDF reports errors by longjmp, which runs no destructors, so the lambda keeps to plain ints
  // and pointers.
  return mu_call([&](fz_context* ctx) noexcept {
    int read = 0;
    // Entry 0 heads the free list and is no object. Looking at an entry's obj parses nothing, so
    // the count does not change what it measures.
    for (int i = 1; i < pdf_xref_len(ctx, doc); ++i)
      if (pdf_get_xref_entry_no_null(ctx, doc, i)->obj) ++read;
    return read;
  });
}

TEST_F(Window, TheTitleSizeAndAPaintedOpaquePage) {
  EXPECT_EQ(title(), "PDF Editor");
  EXPECT_EQ(tcl("wm minsize ."), "900 600");
  EXPECT_EQ(count_label(), "/ 0");
  // At the smallest size every toolbar item still shows, the items flowing onto more rows.
  tcl("wm geometry . 900x600");
  // The new size takes effect only as events are handled; the update after it lets the toolbar
  // settle its rows.
  ASSERT_TRUE(pump_until([&] { return tcl("winfo width .") == "900"; }));
  tcl("update");
  for (const char* item : {".tb.t_select", ".tb.t_dsign", ".tb.colour", ".tb.width", ".tb.font", ".tb.size"}) {
    std::string w = item;
    EXPECT_EQ(tcl("winfo ismapped " + w), "1") << item;
    // A mapped item can still lie beyond the window's edge, so its right end is checked as well.
    EXPECT_LE(std::stoi(tcl("expr {[winfo x " + w + "] + [winfo width " + w + "]}")), 900) << item;
  }
  tcl("wm geometry . 1200x800");
  fs::path file = copy_in(pdftex_pages(3), "doc.pdf");
  start({file.string()});
  // Finding a word puts a hit rectangle on the canvas, and that tells the test where there must be
  // ink.
  call({"set", "pe_ui::find_text", "lantern"});
  tcl(".bar.findnext invoke");
  std::vector<double> hit = numbers(tcl(".c coords [lindex [.c find withtag hit] 0]"));
  ASSERT_EQ(hit.size(), 4u);
  // White around the page's words, dark ink inside the hit, and nothing see-through.
  EXPECT_EQ(tcl("pe_page get 3 3"), "255 255 255");
  // 0 means the pixel is opaque.
  EXPECT_EQ(tcl("pe_page transparency get 3 3"), "0");
  bool ink = false;
  // Starts one pixel inside the rectangle to keep off its edge and stops at the first pixel whose
  // red is below 100.
  for (int x = int(hit[0]) + 1; x < int(hit[2]) && !ink; ++x)
    for (int y = int(hit[1]) + 1; y < int(hit[3]) && !ink; ++y)
      ink = numbers(tcl("pe_page get " + std::to_string(x) + " " + std::to_string(y)))[0] < 100;
  EXPECT_TRUE(ink);
  EXPECT_EQ(tcl(".c itemcget [lindex [.c find withtag hit] 0] -outline"), "#f59e0b");

  // The help names the product as branded.
  menu(".mb.help", "How text editing works");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].title, "Editing text in a PDF");
  EXPECT_NE(boxes()[0].message.find("then convert back with Orlenzo. Layout can drift"), std::string::npos);
}

TEST_F(Window, FormFieldsGetDashedOutlines) {
  fs::path file = write_in("form.pdf", form_pdf());
  start({file.string()});
  std::string ids = tcl(".c find withtag field");
  // Exactly one, so ids can stand as a single item id in the queries below.
  ASSERT_EQ(numbers(ids).size(), 1u);
  EXPECT_EQ(tcl(".c itemcget " + ids + " -dash"), "2 2");
  EXPECT_EQ(tcl(".c itemcget " + ids + " -outline"), "#3b82f6");
}

TEST_F(Window, ThePageListGoesToAPageAndOffersItsMenu) {
  fs::path file = copy_in(pdftex_pages(3), "doc.pdf");
  start({file.string()});
  // Tags count from 0, so t2 is the third page's picture; an image item has one x,y position.
  std::vector<double> third = numbers(tcl(".list coords t2"));
  ASSERT_EQ(third.size(), 2u);
  // Events take window coordinates, so the list's scroll offset is taken off. 20 pixels below the
  // picture's top is well inside it.
  std::string y = std::to_string(int(third[1] + 20 - std::stod(tcl(".list canvasy 0"))));
  tcl("event generate .list <Button-1> -x 60 -y " + y);
  EXPECT_EQ(editor().state().page_no, 2);
  EXPECT_EQ(page_box(), "3");
  // The page shown has the blue frame and the others go back to grey.
  EXPECT_EQ(tcl(".list itemcget f2 -outline"), "#2563eb");
  EXPECT_EQ(tcl(".list itemcget f0 -outline"), "#999");
  // Between two pictures there is no page.
  std::string gap = std::to_string(int(third[1] - 10 - std::stod(tcl(".list canvasy 0"))));
  tcl("event generate .list <Button-1> -x 60 -y " + gap);
  EXPECT_EQ(editor().state().page_no, 2);

  std::vector<double> first = numbers(tcl(".list coords t0"));
  tcl("event generate .list <Button-3> -x 60 -y " + std::to_string(int(first[1] + 20)) + " -rootx 200 -rooty 200");
  // The right click goes to the page under the mouse first, so the menu's commands apply to that
  // page.
  EXPECT_EQ(editor().state().page_no, 0);
  EXPECT_EQ(tcl("winfo ismapped .pagemenu"), "1");
  // Taken down before the entry is invoked by its label, so the posted menu does not keep hold of
  // the mouse.
  tcl("tk::MenuUnpost .pagemenu");
  call({"pe_test::invoke", ".pagemenu", "Move down"});
  // The editor stays with the page it moved, from index 0 to 1.
  EXPECT_EQ(editor().state().page_no, 1);
  EXPECT_EQ(model().page_count(), 3);
}

TEST_F(Window, TheWheelScrollsTheShiftedWheelSidewaysAndEscapeTakesTheSelectTool) {
  fs::path file = copy_in(pdftex_pages(12), "doc.pdf");
  start({file.string()});
  // Zoomed in so that the page is wider than the canvas; otherwise there would be nothing to
  // scroll sideways.
  tcl(".bar.in invoke");
  auto first = [&](const std::string& view) { return numbers(tcl(view))[0]; };
  double down = first(".c yview"), across = first(".c xview"), list = first(".list yview");
  // Under X11 a turn of the wheel downwards arrives as button 5.
  tcl("event generate .c <Button-5> -x 100 -y 100");
  EXPECT_GT(first(".c yview"), down);
  tcl("event generate .c <Shift-Button-5> -x 100 -y 100");
  EXPECT_GT(first(".c xview"), across);
  tcl("event generate .list <Button-5> -x 60 -y 100");
  EXPECT_GT(first(".list yview"), list);

  tcl(".tb.t_pen invoke");
  EXPECT_EQ(status(), "Draw freehand.");
  EXPECT_EQ(tcl(".c cget -cursor"), "pencil");
  // Tk sends key events to the widget with the focus, so the canvas must have it before Escape is
  // generated.
  tcl("focus -force .c; event generate .c <Escape>");
  EXPECT_EQ(editor().state().tool, "select");
  EXPECT_EQ(tcl("set pe_ui::tool"), "select");
  EXPECT_EQ(tcl(".c cget -cursor"), "arrow");
  EXPECT_EQ(status(), "Click a form field to fill it. Right-click an annotation to edit or delete it.");

  // Widths typed into the toolbar: whole numbers, kept within 1 to 20.
  for (const auto& [typed, kept] : std::vector<std::pair<std::string, int>>{{"7", 7}, {"abc", 7}, {"50", 20}}) {
    call({"set", "pe_ui::width", typed});
    tcl("focus -force .tb.width; update; event generate .tb.width <Return>");
    // The rows depend on their order: "abc" is no number, so the 7 from the row before stays, and
    // 50 is cut to 20.
    EXPECT_EQ(editor().state().width, kept) << typed;
  }
}

TEST_F(Window, ANewDocumentOpensOnItsFirstPageAtTheTop) {
  fs::path long_one = copy_in(pdftex_pages(12), "long.pdf");
  fs::path other = copy_in(pdftex_pages(3), "other.pdf");
  start({long_one.string()});
  tcl(".bar.in invoke");
  call({"pe::go_typed", "5"});
  tcl(".c yview moveto 0.6");
  // Makes sure the old view really is scrolled down, or the check for the top at the end would
  // prove nothing.
  ASSERT_GT(numbers(tcl(".c yview"))[0], 0.3);
  ui->files = {other};
  tcl("focus -force .c; event generate .c <Control-o>");
  // Waits for the title and for queued work, so the view is not read while the new document is
  // still being laid out.
  ASSERT_TRUE(pump_until([&] { return title() == "PDF Editor - other.pdf" && !work_waiting(); }));
  EXPECT_EQ(editor().state().page_no, 0);
  EXPECT_EQ(page_box(), "1");
  EXPECT_EQ(numbers(tcl(".c yview"))[0], 0);
}

// Started with a file, as from the command line: the page is fitted to the canvas's real
// width once the window is drawn.
class StartWithFile : public EditorWindow {
 protected:
  void SetUp() override {
    // Set before the base SetUp, which starts the editor with these arguments.
    args_at_start = {pdftex_pages(3).string()};
    EditorWindow::SetUp();
  }
};

TEST_F(StartWithFile, FitsThePageToTheCanvasOnceItHasItsSize) {
  ASSERT_TRUE(pump_until([&] { return !work_waiting(); }));
  int canvas = std::stoi(tcl("winfo width .c"));
  // A Tk window not yet drawn reports a width of 1, so this shows that the canvas has its real
  // size.
  ASSERT_GT(canvas, 600);
  double width = model().shown_size(0).w;
  // 20 pixels are left free beside the page: a canvas of 1000 pixels and a page 500 wide would
  // give 980 / 500 = 1.96.
  EXPECT_DOUBLE_EQ(editor().state().zoom, (canvas - 20) / width);
  // Fitted once: a zoom chosen afterwards stays when the window is resized.
  tcl(".bar.in invoke");
  double chosen = editor().state().zoom;
  tcl("wm geometry . 1000x700");
  ASSERT_TRUE(pump_until([&] { return tcl("winfo width .") == "1000"; }));
  tcl("update");
  EXPECT_DOUBLE_EQ(editor().state().zoom, chosen);
}

TEST_F(Window, NamesAndTitlesFromFilesStayText) {
  // If Tcl ever evaluated this name, the variable pwned would exist, which is checked near the
  // end.
  fs::path file = copy_in(pdftex_pages(1), "[set ::pwned 1].pdf");
  {
    // The block closes this model before the editor opens the same file.
    PdfModel model(file);
    // Evaluated as Tcl, the title would end the program and the author would turn into a directory
    // path.
    set_metadata(model, {{"title", "[exit]"}, {"author", "$::env(HOME)"}});
    model.save(file);
  }
  start({file.string()});
  EXPECT_EQ(title(), "PDF Editor - [set ::pwned 1].pdf");
  EXPECT_EQ(status(), "Opened [set ::pwned 1].pdf - 1 page(s)");
  // The properties dialog holds up the menu call until it is closed, so this runs from the event
  // loop, looking every 10 ms until the dialog is on screen, then reads both fields and presses
  // OK.
  tcl(R"(proc pe_test::read_properties {} {
      if {![winfo exists .props] || ![winfo ismapped .props]} {
          after 10 pe_test::read_properties
          return
      }
      set ::pe_test::shown [list [.props.title get] [.props.author get]]
      .props.ok invoke
  })");
  tcl("after idle pe_test::read_properties");
  menu(".mb.file", "Document properties…");
  // The braces are Tcl's own list quoting around values with special characters, not part of the
  // text.
  EXPECT_EQ(tcl("set pe_test::shown"), "{[exit]} {$::env(HOME)}");
  EXPECT_TRUE(program->tk().window_open());
  EXPECT_EQ(tcl("info exists ::pwned"), "0");
  EXPECT_EQ(metadata(model()).at("title"), "[exit]");
}

TEST_F(Window, AnEditDrawsOnlyThePagePicturesItChanged) {
  fs::path file = copy_in(pdftex_pages(12), "doc.pdf");
  start({file.string()});
  ASSERT_TRUE(pump_until([&] { return editor().thumbs().drawn() == 12; }));
  EXPECT_EQ(editor().thumbs().held(), 12u);
  editor().go_to(5);
  menu(".mb.page", "Rotate right");
  ASSERT_TRUE(pump_until([&] { return !work_waiting(); }));
  // drawn() counts every picture made so far, held() those still kept: 12 at the opening and one
  // for the turned page make 13.
  EXPECT_EQ(editor().thumbs().drawn(), 13u);
  EXPECT_EQ(editor().thumbs().held(), 12u) << "the picture of the page as it was is gone";
  std::string picture = tcl(".list itemcget t5 -image");
  // Wider than high, so the list shows the turned page and not its old picture.
  EXPECT_GT(std::stoi(call({"image", "width", picture})), std::stoi(call({"image", "height", picture})));
  // Moving a page and undoing that draws nothing new: every page looks as one did before.
  menu(".mb.page", "Move down");
  menu(".mb.edit", "Undo");
  ASSERT_TRUE(pump_until([&] { return !work_waiting(); }));
  EXPECT_EQ(editor().thumbs().drawn(), 13u);
}

// A long document's page list follows the page shown and holds only the pictures near it.
TEST_F(Window, ALongDocumentsPageListFollowsThePageAndHoldsFewPictures) {
  fs::path file = write_in("long.pdf", plain_pdf(400));
  start({file.string()});
  ASSERT_TRUE(pump_until([&] { return !work_waiting(); }));
  // Room for kNear pages on either side, and 20 more for those in view.
  const size_t most = 2 * editor::ThumbList::kNear + 20;
  EXPECT_LE(editor().thumbs().held(), most);
  call({"pe::go_typed", "400"});
  ASSERT_TRUE(pump_until([&] { return !work_waiting(); }));
  // The second number of yview is the bottom edge as a fraction of the list, so 1 means scrolled
  // to the end.
  EXPECT_EQ(numbers(tcl(".list yview"))[1], 1) << "the last page's picture is in view";
  EXPECT_NE(tcl(".list itemcget t399 -image"), "");
  EXPECT_EQ(tcl(".list itemcget t0 -image"), "") << "the first page's picture was given up";
  EXPECT_LE(editor().thumbs().held(), most);
  // The jump from page 1 to page 400 must not draw the pages between.
  EXPECT_LT(editor().thumbs().drawn(), 4 * most);
}

// Laying the list out reads every page; paging and scrolling read more. What a long file's
// pages read is let go of, so the window holds what the last pages drawn need; an edit
// afterwards still finds its page.
TEST_F(Window, ALongDocumentsReadObjectsAreLetGo) {
  constexpr int kPages = 600;
  fs::path file = write_in("long.pdf", plain_pdf(kPages));
  start({file.string()});
  ASSERT_TRUE(pump_until([&] { return !work_waiting(); }));
  int objects = mu_call([&](fz_context* ctx) noexcept { return pdf_xref_len(ctx, model().doc()); });
  // More than two objects a page, so the file is large enough for the fractions below to mean
  // something.
  ASSERT_GT(objects, 2 * kPages);
  EXPECT_LT(objects_read(model().doc()), objects / 4) << "after the open";
  for (int k = 0; k < 30; ++k) call({"pe::next"});
  // Goes down one screenful at a time and lets the drawing finish each time, so the pictures along
  // the way really are made before the count.
  while (tcl("lindex [.list yview] 1") != "1.0") {
    tcl(".list yview scroll 1 pages; update");
    ASSERT_TRUE(pump_until([&] { return !work_waiting(); }));
  }
  EXPECT_LT(objects_read(model().doc()), objects / 2) << "after paging and scrolling the list";
  editor().go_to(kPages - 1);
  menu(".mb.page", "Rotate right");
  ASSERT_TRUE(pump_until([&] { return !work_waiting(); }));
  // The last page can be found and turned although objects read earlier were let go, and the first
  // page keeps its own rotation.
  EXPECT_EQ(model().shown_size(kPages - 1).rot, 90);
  EXPECT_EQ(model().shown_size(0).rot, 0);
}

}  // namespace
}  // namespace oz::test

/*
 * Adds annotations to a page through bridge calls, then deletes, edits, moves and resizes them,
 * and fills in a form box. Each test reads an item's xref from "page_layout", passes it to the
 * call under test and reads the layout again to see the result. Undo counts include the step that
 * added the item, and refused calls must leave the count as it was.
 */
#include <gtest/gtest.h>

#include "document/model/pdf_model.h"
#include "tests/editing/edit_fixture.h"
#include "tests/support/pdf_fixtures.h"

namespace oz::test {
namespace {

using Items = EditCalls;

// Asks for the layout anew on each call, so the answer shows the current state; page 0 must hold
// an annotation.
Record first_annot(EditCalls& t) { return t.call("page_layout", Record::array({0}))["annots"][0]; }

TEST_F(Items, DeleteNamesTheKindAndIsOneStep) {
  open(plain_pdf(1));
  call("annotate", Record::array({0, "strikeout", {{"rect", {72, 60, 200, 72}}}, Record::object()}));
  int xref = first_annot(*this)["xref"];
  Record gone = call("annot_delete", Record::array({0, xref}));
  EXPECT_EQ(gone["status"], "Strike-through deleted.");
  EXPECT_EQ(undo_steps(), 2u);
  EXPECT_EQ(call("page_layout", Record::array({0}))["annots"].size(), 0u);
  // The old xref must be refused, not taken for some other item, and the refusal adds no undo
  // step.
  EXPECT_EQ(call("annot_delete", Record::array({0, xref}))["error"], "That item is no longer on the page.");
  EXPECT_EQ(undo_steps(), 2u);
  call("undo");
  EXPECT_EQ(first_annot(*this)["kind"], "strike-through");
}

TEST_F(Items, TextOfANoteChanges) {
  open(plain_pdf(1));
  call("annotate", Record::array({0, "note", {{"pt", {100, 100}}, {"text", "first"}}, Record::object()}));
  int xref = first_annot(*this)["xref"];
  EXPECT_EQ(call("annot_text", Record::array({0, xref, " second "}))["status"], "Text updated.");
  // The text is kept as typed, with its outer spaces.
  EXPECT_EQ(first_annot(*this)["text"], " second ");
}

// On a page turned by 90 degrees the page's own axes are swapped against the view. A drag of 30
// across and 5 down must be turned back before it is applied, or the item would move along the
// wrong axis.
TEST_F(Items, MovingFollowsTheDragAsShownAndRefusesDrawings) {
  open(rotated_pdf(90, 600, 800));
  call("annotate", Record::array({0, "rect", {{"rect", {100, 100, 200, 150}}}, Record::object()}));
  call("annotate", Record::array({0, "ink", {{"strokes", {{{10, 10}, {50, 50}}}}}, Record::object()}));
  Record layout = call("page_layout", Record::array({0}));
  int box = layout["annots"][0]["xref"], drawing = layout["annots"][1]["xref"];
  // Comparing with the rectangle before the move checks the shift alone, whatever margin the
  // layout adds around the drawn box.
  Record before = layout["annots"][0]["rect"];
  EXPECT_EQ(call("annot_move", Record::array({0, box, 30, 5}))["status"], "Moved.");
  Record after = first_annot(*this)["rect"];
  EXPECT_NEAR(after[0].get<double>() - before[0].get<double>(), 30, 0.01);
  EXPECT_NEAR(after[1].get<double>() - before[1].get<double>(), 5, 0.01);
  size_t steps = undo_steps();
  EXPECT_EQ(call("annot_move", Record::array({0, drawing, 30, 5}))["error"],
            "This item can't be moved - delete it and add it again.");
  EXPECT_EQ(undo_steps(), steps);
}

// Pick-up and put-down are one undo step; the undo shows the item visible where it was.
TEST_F(Items, PickUpAndPutDownAreOneStep) {
  open(plain_pdf(1));
  call("annotate", Record::array({0, "textbox", {{"pt", {100, 100}}, {"text", "Move me"}}, Record::object()}));
  Record item = first_annot(*this);
  int xref = item["xref"];
  Record picked = call("annot_pickup", Record::array({0, xref}));
  EXPECT_EQ(picked["status"], "Drag to move, pull a corner to resize.");
  EXPECT_EQ(picked["rect"], item["rect"]);
  EXPECT_EQ(picked["image"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ(call("page_layout", Record::array({0}))["annots"].size(), 1u) << "a hidden item is still listed";
  Record placed = call("annot_place", Record::array({0, xref, {200, 300, 320, 340}}));
  EXPECT_EQ(placed["status"], "Updated.");
  // One step for adding the text box and one for pick-up and put-down together.
  EXPECT_EQ(undo_steps(), 2u);
  EXPECT_EQ(first_annot(*this)["rect"], Record::array({200.0, 300.0, 320.0, 340.0}));
  call("undo");
  EXPECT_EQ(first_annot(*this)["rect"], item["rect"]);
  {
    // The lock is held while the test handles the model and its page directly, and the block lets
    // go of it before the next bridge call.
    auto held = bridge->lock();
    PdfModel& model = bridge->need_doc();
    PagePtr page = model.page(0);
    // The flag is read from the annotation itself because the layout lists hidden items too and
    // can't tell them apart.
    int flags = mu_call([&](fz_context* ctx) noexcept { return pdf_annot_flags(ctx, pdf_first_annot(ctx, page.get())); });
    EXPECT_EQ(flags & PDF_ANNOT_IS_HIDDEN, 0);
  }
  // Put down without a pick-up: a step of its own.
  call("annot_place", Record::array({0, xref, {10, 10, 100, 40}}));
  // The undo took the count back to 1, so this put-down makes it 2 again.
  EXPECT_EQ(undo_steps(), 2u);
  EXPECT_EQ(call("annot_pickup", Record::array({0, 99999}))["error"], "That item is no longer on the page.");
}

// Filling and clearing the box are a step each, which gives the 2 at the end; the unknown xref
// adds none.
TEST_F(Items, FormBoxesFillTickAndClear) {
  open(form_pdf());
  Record fields = call("page_layout", Record::array({0}))["fields"];
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0]["kind"], "text");
  EXPECT_EQ(fields[0]["name"], "name");
  EXPECT_EQ(fields[0]["value"], "Ada");
  int xref = fields[0]["xref"];
  EXPECT_EQ(call("set_field", Record::array({0, xref, "Grace"}))["status"], "Filled in name.");
  EXPECT_EQ(call("page_layout", Record::array({0}))["fields"][0]["value"], "Grace");
  EXPECT_EQ(call("set_field", Record::array({0, xref, ""}))["status"], "Filled in name.");
  EXPECT_EQ(call("page_layout", Record::array({0}))["fields"][0]["value"], "");
  auto file = save_copy();
  // This form of mutool show prints each object on a single line, so a field's value can be looked
  // for as plain text.
  std::string shown = checker_output({"mutool", "show", file.string(), "grep"});
  EXPECT_NE(shown.find("/V()"), std::string::npos) << shown;
  // The earlier value must not linger in any object printed from the saved copy.
  EXPECT_EQ(shown.find("Grace"), std::string::npos);
  EXPECT_EQ(undo_steps(), 2u);
  EXPECT_EQ(call("set_field", Record::array({0, 4242, "x"}))["error"], "That form box is no longer on the page.");
  EXPECT_EQ(undo_steps(), 2u);
}

}  // namespace
}  // namespace oz::test

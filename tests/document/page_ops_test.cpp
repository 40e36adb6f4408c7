/*
 * Exercises the page operations of PdfModel on small generated PDFs: moving, rotating,
 * duplicating, deleting, inserting, cropping and extracting. Each test opens or creates a model,
 * runs an operation and reads the result back through page counts, shown sizes, object numbers or
 * annotation counts. Where an operation is refused or has nothing to do, the tests also look at
 * the undo state, because a snapshot taken too early would leave an undo step that changes
 * nothing.
 */
#include <gtest/gtest.h>

#include "document/mupdf/mu_pdf.h"
#include "document/model/pdf_model.h"
#include "base/errors.h"
#include "tests/document/model_test_util.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

using test::page_numbers;
using test::put_file;
using test::TempDir;

struct MoveCase {
  int from, to;
  std::vector<int> order;  // original indexes in their new order; empty: nothing happens
};

// The target is the index the page has afterwards: moving 1 to 3 gives 0, 2, 3, 1, 4. The last
// three rows, a move onto itself and targets just outside 0 to 4, must leave the document alone.
const MoveCase kMoveCases[] = {
    {0, 4, {1, 2, 3, 4, 0}}, {4, 0, {4, 0, 1, 2, 3}}, {1, 3, {0, 2, 3, 1, 4}},
    {3, 1, {0, 3, 1, 2, 4}}, {2, 2, {}},              {2, -1, {}},
    {2, 5, {}},
};

TEST(PageOps, MovePageTable) {
  TempDir dir;
  auto file = put_file(dir.path(), "five.pdf", test::plain_pdf(5));
  for (const MoveCase& c : kMoveCases) {
    // A fresh model for each row, so that undo and dirty state from an earlier move can't leak
    // into this one.
    PdfModel model(file);
    auto before = page_numbers(model);
    model.move_page(c.from, c.to);
    std::vector<int> expected;
    // Object numbers stay with a page when it moves, so the expected order is the old numbers
    // picked by index.
    for (int k : c.order) expected.push_back(before[size_t(k)]);
    if (c.order.empty()) expected = before;
    EXPECT_EQ(page_numbers(model), expected) << c.from << "->" << c.to;
    EXPECT_EQ(model.can_undo(), !c.order.empty());
    EXPECT_EQ(model.dirty(), !c.order.empty());
  }
}

// Pages 0-2 under one Pages node that gives them rotation 90 and their media box, pages 3-4
// under another: a page moved across keeps what it inherited.
void split_page_tree(pdf_document* doc) {
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* pages = pdf_dict_get(ctx, root, PDF_NAME(Pages));
    pdf_obj* kids = pdf_dict_get(ctx, pages, PDF_NAME(Kids));
    pdf_obj* nodes = pdf_new_array(ctx, doc, 2);
    for (int part = 0; part < 2; ++part) {
      pdf_obj* node = pdf_add_new_dict(ctx, doc, 4);
      pdf_dict_put(ctx, node, PDF_NAME(Type), PDF_NAME(Pages));
      pdf_dict_put(ctx, node, PDF_NAME(Parent), pages);
      pdf_obj* node_kids = pdf_dict_put_array(ctx, node, PDF_NAME(Kids), 3);
      int first = part == 0 ? 0 : 3, last = part == 0 ? 3 : 5;
      for (int k = first; k < last; ++k) {
        // The old Kids array is still read here, which is why it is replaced only after both nodes
        // are built.
        pdf_obj* page = pdf_array_get(ctx, kids, k);
        pdf_array_push(ctx, node_kids, page);
        pdf_dict_put(ctx, page, PDF_NAME(Parent), node);
        if (part == 0) {
          // The box goes onto the node before it is deleted from the page; the node then holds its
          // own reference, so the deletion can't free it.
          pdf_dict_put(ctx, node, PDF_NAME(MediaBox), pdf_dict_get(ctx, page, PDF_NAME(MediaBox)));
          pdf_dict_del(ctx, page, PDF_NAME(MediaBox));
          pdf_dict_del(ctx, page, PDF_NAME(Rotate));
        }
      }
      // The root's Count needs no change: it counts leaf pages, and 3 + 2 is still 5.
      pdf_dict_put_int(ctx, node, PDF_NAME(Count), last - first);
      if (part == 0) pdf_dict_put_int(ctx, node, PDF_NAME(Rotate), 90);
      pdf_array_push(ctx, nodes, node);
      // The array keeps its own reference to the node, so the one from pdf_add_new_dict is given
      // back.
      pdf_drop_obj(ctx, node);
    }
    // This hands the reference to the new array over to the dictionary, so there is no separate
    // drop.
    pdf_dict_put_drop(ctx, pages, PDF_NAME(Kids), nodes);
  });
}

TEST(PageOps, MovedPageKeepsWhatItInherited) {
  TempDir dir;
  PdfModel model(put_file(dir.path(), "five.pdf", test::plain_pdf(5)));
  split_page_tree(model.doc());
  ASSERT_EQ(model.page_count(), 5);
  // Makes sure the rotation really is inherited before the move; otherwise the checks below would
  // prove nothing.
  ASSERT_EQ(model.shown_size(0).rot, 90);
  model.move_page(0, 4);
  auto size = model.shown_size(4);
  EXPECT_EQ(size.rot, 90);
  // The inherited 595 x 842 box shown at a quarter turn is 842 wide, so this checks the media box
  // as well as the rotation.
  EXPECT_EQ(size.w, 842);
  // Index 3 now holds the old last page, whose node has no rotation.
  EXPECT_EQ(model.shown_size(3).rot, 0);
}

TEST(PageOps, RotateWrapsAround) {
  PdfModel model;
  // A negative turn from 0 must come out as 270, not -90.
  model.rotate(0, -90);
  EXPECT_EQ(model.shown_size(0).rot, 270);
  model.rotate(0, 90);
  EXPECT_EQ(model.shown_size(0).rot, 0);
  // Four quarter turns add up to 360, which must be reported as 0.
  model.rotate(0, 90);
  model.rotate(0, 90);
  model.rotate(0, 90);
  model.rotate(0, 90);
  EXPECT_EQ(model.shown_size(0).rot, 0);
}

TEST(PageOps, DeletingTheOnlyPageIsRefusedBeforeTheSnapshot) {
  PdfModel model;
  try {
    model.delete_page(0);
    FAIL() << "deleted the only page";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "A PDF needs at least one page.");
  }
  EXPECT_FALSE(model.can_undo());
  EXPECT_FALSE(model.dirty());
  EXPECT_EQ(model.page_count(), 1);
}

TEST(PageOps, DuplicateIsAnIndependentCopyWithItsAnnotations) {
  TempDir dir;
  PdfModel model(put_file(dir.path(), "annotated.pdf", test::annotated_pdf()));
  model.duplicate_page(0);
  ASSERT_EQ(model.page_count(), 3);
  auto numbers = page_numbers(model);
  // Different object numbers show that the copy is a page object of its own, not a second
  // reference to the first.
  EXPECT_NE(numbers[0], numbers[1]);
  EXPECT_EQ(test::annot_count(model, 1), 1);
  int contents[2];
  for (int k = 0; k < 2; ++k)
    contents[k] = mu_call([&](fz_context* ctx) noexcept {
      return pdf_to_num(ctx, pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, model.doc(), k), PDF_NAME(Contents)));
    });
  // The content streams must differ too, or an edit to the stream of one page would show on the
  // other.
  EXPECT_NE(contents[0], contents[1]);

  // Deleting the copy's annotation leaves the original's.
  PagePtr copy = model.page(1);
  mu_try([&](fz_context* ctx) noexcept { pdf_delete_annot(ctx, copy.get(), pdf_first_annot(ctx, copy.get())); });
  copy.reset();
  EXPECT_EQ(test::annot_count(model, 1), 0);
  EXPECT_EQ(test::annot_count(model, 0), 1);
}

TEST(PageOps, DuplicatedFieldStaysAFormField) {
  TempDir dir;
  PdfModel model(put_file(dir.path(), "form.pdf", test::form_pdf()));
  model.duplicate_page(0);
  PagePtr copy = model.page(1);
  // The lambda gives null when the copy has no widget, which the assertion below catches before
  // the string comparison. The text belongs to the document, so it is read while the model is
  // still open.
  const char* value = mu_call([&](fz_context* ctx) noexcept {
    pdf_annot* widget = pdf_first_widget(ctx, copy.get());
    return widget ? pdf_field_value(ctx, pdf_annot_obj(ctx, widget)) : nullptr;
  });
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "Ada");
}

TEST(PageOps, InsertBlankAfterALandscapeShownPageIsUnrotatedLandscape) {
  TempDir dir;
  PdfModel model(put_file(dir.path(), "r90.pdf", test::rotated_pdf(90, 600, 800)));
  model.insert_blank(0);
  ASSERT_EQ(model.page_count(), 2);
  // The 600 x 800 page turned by 90 is shown as 800 x 600. The blank page takes that shown size as
  // its real size, with no rotation.
  auto size = model.shown_size(1);
  EXPECT_EQ(size.rot, 0);
  EXPECT_EQ(size.w, 800);
  EXPECT_EQ(size.h, 600);
}

TEST(PageOps, InsertPdfAddsAllPagesAfterThePage) {
  TempDir dir;
  PdfModel model(put_file(dir.path(), "two.pdf", test::plain_pdf(2)));
  model.insert_pdf(0, put_file(dir.path(), "annotated.pdf", test::annotated_pdf()));
  // Two pages go in after index 0, so the old second page ends up at index 3. The annotation
  // counts tell the pages apart: the one at index 1 comes from the inserted file.
  ASSERT_EQ(model.page_count(), 4);
  EXPECT_EQ(test::annot_count(model, 1), 1);
  EXPECT_EQ(test::annot_count(model, 0), 0);
  EXPECT_EQ(test::annot_count(model, 3), 0);
  // The whole insertion is one undo step, however many pages it adds.
  EXPECT_EQ(model.undo_stack().size(), 1u);
}

TEST(PageOps, InsertPdfNeedingAPasswordIsRefusedBeforeTheSnapshot) {
  TempDir dir;
  PdfModel model;
  auto locked = put_file(dir.path(), "locked.pdf", test::protected_pdf("pw"));
  try {
    model.insert_pdf(0, locked);
    FAIL() << "inserted a locked file";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "locked.pdf is password-protected - open it and remove the password first.");
  }
  EXPECT_FALSE(model.can_undo());
  EXPECT_FALSE(model.dirty());
}

TEST(PageOps, CropIntersectsWithTheMediaBox) {
  TempDir dir;
  PdfModel model(put_file(dir.path(), "offset.pdf", test::offset_crop_pdf()));
  // Page space of the 600 x 800 crop box at (150, 120)-(750, 920); the box runs past the media box's top.
  model.crop(0, {10, -100, 210, 100});
  // Page y 100 is user y 920 - 100 = 820, and page y -100 is 1020, which is cut back to 1000. That
  // leaves 1000 - 820 = 180 for the height, while the width stays 210 - 10 = 200.
  auto size = model.shown_size(0);
  EXPECT_EQ(size.w, 200);
  EXPECT_EQ(size.h, 180);  // the media box ends at y = 1000, 80 points above the old crop box
  EXPECT_TRUE(model.can_undo());
}

TEST(PageOps, CropOutsideThePageIsRefusedBeforeTheSnapshot) {
  PdfModel model;
  // The first box starts right of the 595 wide page; the second lies on the page but has no area.
  for (Rect outside : {Rect{700, 0, 800, 100}, Rect{10, 10, 10, 10}}) {
    EXPECT_THROW(model.crop(0, outside), ValueError);
  }
  EXPECT_FALSE(model.can_undo());
  EXPECT_EQ(model.shown_size(0).w, 595);
}

TEST(PageOps, ExtractPagesWritesThemInOrderAndLeavesTheModel) {
  TempDir dir;
  PdfModel model(put_file(dir.path(), "five.pdf", test::plain_pdf(5)));
  // The turn marks page 3, so the order of the extracted pages can be read from their rotation.
  model.rotate(3, 90);
  model.extract_pages({3, 0}, dir / "two.pdf");
  EXPECT_EQ(model.page_count(), 5);
  // The one step comes from the rotation above; extracting adds none.
  EXPECT_EQ(model.undo_stack().size(), 1u);
  PdfModel out(dir / "two.pdf");
  ASSERT_EQ(out.page_count(), 2);
  EXPECT_EQ(out.shown_size(0).rot, 90);
  EXPECT_EQ(out.shown_size(1).rot, 0);
}

TEST(PageOps, ExtractFromAProtectedDocumentKeepsThePassword) {
  TempDir dir;
  PdfModel model(put_file(dir.path(), "locked.pdf", test::protected_pdf("pw", 3)));
  ASSERT_TRUE(model.authenticate("pw"));
  model.extract_pages({1}, dir / "one.pdf", "pw");
  PdfModel out(dir / "one.pdf");
  EXPECT_TRUE(out.needs_password());
  EXPECT_TRUE(out.authenticate("pw"));
  // The count is read after authenticating, since the copy is locked until then.
  EXPECT_EQ(out.page_count(), 1);
}

}  // namespace
}  // namespace oz

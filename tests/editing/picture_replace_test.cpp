// Swapping a picture for a file: stored size and kind read with pdfimages -list, the page
// drawn with mutool, and refusals that leave no undo step.
#include <gtest/gtest.h>

#include <mupdf/pdf.h>

#include "base/files.h"
#include "document/mupdf/mu_context.h"
#include "document/pictures/image_open.h"
#include "tests/editing/edit_fixture.h"
#include "tests/editing/picture_fixtures.h"
#include "tests/editing/stamp_fixtures.h"

namespace oz::test {

namespace {

namespace fs = std::filesystem;

// "width height type" of each picture pdfimages lists on the page (from 1).
std::vector<std::string> stored(const fs::path& pdf, int page) {
  std::string listing = checker_output({"pdfimages", "-list", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string()});
  std::vector<std::string> rows;
  std::istringstream lines(listing);
  std::string line;
  for (int n = 0; std::getline(lines, line); ++n) {
    if (n < 2) continue;  // the heading and its rule
    std::istringstream cells(line);
    std::string pg, num, type, w, h, color, comp, bpc, enc;
    cells >> pg >> num >> type >> w >> h >> color >> comp >> bpc >> enc;
    // Soft masks have rows of their own with another type, so only real pictures are counted. The
    // encoding column says "jpeg" for JPEG data and "image" for plain samples, which is how the
    // tests tell the two apart.
    if (type == "image") rows.push_back(w + " " + h + " " + enc);
  }
  return rows;
}

class PictureReplace : public EditCalls {
 protected:
  PictureReplace() {
    // libvips must be started before the first picture is made. Every test then finds a.jpg, 300 x
    // 200, in the folder where pdfTeX runs.
    ensure_vips();
    write_picture(halves_picture(300, 200), dir / "a.jpg");
  }
  Record replace(int page, int k, const fs::path& with) {
    // The list is read afresh on each call because the xref sent along with k must be the
    // picture's present one, also after an earlier replacement.
    Record list = call("page_layout", Record::array({page}))["images"];
    for (const Record& p : list)
      if (p["k"] == k) return call("picture_replace", Record::array({page, k, with.string(), p["xref"]}));
    // An unlisted picture answers in the same shape as a refused call, so the caller's check of
    // the status or error text fails with a readable value.
    return {{"error", "not listed"}};
  }
  std::string tex(const std::string& body) { return pdftex_pictures(dir.path(), body); }
};

}  // namespace

TEST_F(PictureReplace, NewPictureIsFittedToTheBoxAt300DpiAndUndoBringsTheOldBack) {
  open(tex("\\includegraphics[width=288bp,height=216bp]{a.jpg}"));  // 4 x 3 inches
  std::string before = pdfimages_first(dir / "doc.pdf", 1, dir.path());
  write_picture(plain_picture(1000, 1000, {0, 128, 0}), dir / "square.jpg");
  write_picture(plain_picture(1600, 1200, {0, 128, 0}), dir / "wide.jpg");

  // The box is 4 x 3 inches, so 300 dpi makes 1200 x 900 pixels. A square can't fill that shape,
  // yet the stored picture still has the full box's size because the space beside it is part of
  // it.
  Record square = replace(0, 0, dir / "square.jpg");
  EXPECT_EQ(square["status"], "Picture replaced. It kept its own shape, so there's a little space beside it.");
  EXPECT_EQ(stored(save_copy("square.pdf"), 1), std::vector<std::string>{"1200 900 image"});  // padded: PNG (Flate)

  // This replaces the square, not the original. 1600 x 1200 already has the box's 4 to 3 shape, so
  // it is only reduced to 1200 x 900, needs no padding and stays a JPEG.
  Record wide = replace(0, 0, dir / "wide.jpg");
  EXPECT_EQ(wide["status"], "Picture replaced.");
  EXPECT_EQ(wide["changed"], Record::array({0}));
  EXPECT_EQ(stored(save_copy("wide.pdf"), 1), std::vector<std::string>{"1200 900 jpeg"});
  EXPECT_EQ(checker_output({"qpdf", "--check", (dir / "wide.pdf").string()}).find("No syntax or stream encoding errors") != std::string::npos, true);

  // Two replacements were made, so it takes two steps back to reach the first picture.
  call("undo");
  call("undo");
  // A folder of its own keeps the first extraction's img1-000.jpg from being read again if this
  // one writes no JPEG.
  fs::create_directories(dir / "undone");
  // Comparing inside EXPECT_TRUE keeps the raw JPEG bytes out of a failure message.
  EXPECT_TRUE(pdfimages_first(save_copy("undone.pdf"), 1, dir / "undone") == before) << "the old JPEG's bytes";
}

TEST_F(PictureReplace, EveryUseOfTheNameChangesAndTheMessageSaysWhere) {
  write_picture(plain_picture(600, 400, {0, 128, 0}), dir / "new.jpg");
  // One \pdfximage makes a single image object, and \edef keeps its number so that both
  // \pdfrefximage calls draw that same object. Two \includegraphics would leave this sharing to
  // the graphics package.
  open(tex("\\pdfximage width 100bp {a.jpg}\\edef\\im{\\the\\pdflastximage}\\leavevmode\\pdfrefximage\\im\\par\\leavevmode\\pdfrefximage\\im"));
  EXPECT_EQ(replace(0, 0, dir / "new.jpg")["status"], "Picture replaced - it was used 2 times on this page, so all 2 changed.");
  EXPECT_EQ(stored(save_copy("twice.pdf"), 1).size(), 2u);
  EXPECT_EQ(stored(dir / "twice.pdf", 1)[0], stored(dir / "twice.pdf", 1)[1]);

  // The picture sits inside a form XObject that both pages draw. Replacing it changes the form's
  // content, so page 2 follows although only page 1 was edited.
  open(tex("\\setbox0\\hbox{\\includegraphics[width=100bp]{a.jpg}}\\immediate\\pdfxform0 \\edef\\fm{\\the\\pdflastxform}"
           "\\leavevmode\\pdfrefxform\\fm\\newpage\\leavevmode\\pdfrefxform\\fm"), "form.pdf");
  EXPECT_EQ(replace(0, 0, dir / "new.jpg")["status"],
            "Picture replaced. It's part of a design used on other pages too, so it changed there as well.");
  fs::path saved = save_copy("form-saved.pdf");
  // Page 2 must no longer list the original 300 x 200 JPEG, which shows that the change reached it
  // through the form.
  EXPECT_NE(stored(saved, 2)[0], "300 200 jpeg");
}

TEST_F(PictureReplace, SharedResourcesChangeOnThisPageOnly) {
  // Two pages drawing one image object through one /Resources object, as many producers write.
  std::string pdf = tex("\\pdfximage width 100bp {a.jpg}\\edef\\im{\\the\\pdflastximage}\\leavevmode\\pdfrefximage\\im\\newpage\\leavevmode\\pdfrefximage\\im");
  fs::path shared = dir / "shared.pdf";
  mu_try([&](fz_context* ctx) noexcept {
    pdf_document* doc = pdf_open_document(ctx, (dir / "doc.pdf").c_str());
    pdf_obj* one = pdf_lookup_page_obj(ctx, doc, 0);
    // pdf_dict_get only lends its result, while pdf_add_object hands back a reference that has to
    // be dropped. Each pdf_dict_put takes a reference of its own, so the one drop after both pages
    // are set is right.
    pdf_obj* res = pdf_add_object(ctx, doc, pdf_dict_get(ctx, one, PDF_NAME(Resources)));
    pdf_dict_put(ctx, one, PDF_NAME(Resources), res);
    pdf_dict_put(ctx, pdf_lookup_page_obj(ctx, doc, 1), PDF_NAME(Resources), res);
    pdf_drop_obj(ctx, res);
    pdf_save_document(ctx, doc, shared.c_str(), nullptr);
    pdf_drop_document(ctx, doc);
  });
  open(read_file(shared), "shared-open.pdf");
  write_picture(plain_picture(300, 200, {0, 128, 0}), dir / "green.jpg");
  // The plain message matters here: unlike the shared form above, nothing changed on another page,
  // so none may be mentioned.
  EXPECT_EQ(replace(0, 0, dir / "green.jpg")["status"], "Picture replaced.");
  fs::path saved = save_copy("shared-saved.pdf");
  // At 72 dpi one pixel is one point. The picture is 100 points wide from the top left corner, so
  // (10, 10) falls in its left half, which was red: the red channel drops on page 1 and stays high
  // on page 2.
  checker_output({"mutool", "draw", "-r", "72", "-o", (dir / "p%d.png").string(), saved.string()});
  EXPECT_LT(pixel(dir / "p1.png", 10, 10)[0], 100);   // green on page 1
  EXPECT_GT(pixel(dir / "p2.png", 10, 10)[0], 150);   // still red on page 2
}

TEST_F(PictureReplace, MirroredBoxShowsTheNewPictureUnmirrored) {
  // \reflectbox draws the picture through a matrix that flips x. New samples put under that matrix
  // as they are would show blue on the left.
  open(tex("\\reflectbox{\\includegraphics[width=200bp,height=100bp]{a.jpg}}"));
  write_picture(halves_picture(400, 200), dir / "halves.png");
  EXPECT_EQ(replace(0, 0, dir / "halves.png")["status"], "Picture replaced.");
  fs::path saved = save_copy("mirrored.pdf");
  checker_output({"mutool", "draw", "-r", "72", "-o", (dir / "m.png").string(), saved.string(), "1"});
  EXPECT_GT(pixel(dir / "m.png", 20, 50)[0], 150);   // red on the left, as in the file
  EXPECT_GT(pixel(dir / "m.png", 180, 50)[2], 150);  // blue on the right
}

TEST_F(PictureReplace, BadInputIsRefusedBeforeAnyUndoStep) {
  // An inline picture: no xref to point anywhere else.
  std::string inline_pdf =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Contents 4 0 R>>endobj\n"
      "4 0 obj<</Length 80>>stream\nq 100 0 0 100 50 50 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID ff0000ff0000ff0000ff0000> EI Q\n"
      "endstream endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
  open(inline_pdf, "inline.pdf");
  write_bytes(dir / "words.jpg", "not a picture at all");
  Record list = call("page_layout", Record::array({0}))["images"];
  ASSERT_EQ(list.size(), 1u);
  // An inline picture is no object of its own, so the list gives it xref 0, and that 0 is what the
  // calls below send back.
  EXPECT_EQ(list[0]["xref"], 0);
  EXPECT_EQ(call("picture_replace", Record::array({0, 0, (dir / "a.jpg").string(), 0}))["error"],
            "This picture is drawn straight into the page, so it can't be swapped. Cover it with Text \u203a Picture instead.");
  // With xref 0 there is no object number to check, so the shown box is passed to tell which
  // picture is meant.
  Record got = call("picture_get", Record::array({0, 0, 0, list[0]["rect"]}));
  EXPECT_EQ(got["inline"], true);
  EXPECT_EQ(got["mime"], "image/png");
  // The picture is drawn from 50 to 150 across and, counted from the top of the 300-point page,
  // from 150 to 250 down. A box ending at 20 misses it, so the call refuses although index 0
  // exists.
  EXPECT_EQ(call("picture_get", Record::array({0, 0, 0, {0, 0, 20, 20}}))["error"], "That picture is no longer on the page.");

  open(tex("\\includegraphics[width=100bp]{a.jpg}"));
  EXPECT_EQ(replace(0, 0, dir / "words.jpg")["error"], "That file isn't a picture we can read - try a PNG or JPG.");
  // A folder is refused with the same message as a file of plain words.
  EXPECT_EQ(replace(0, 0, dir.path())["error"], "That file isn't a picture we can read - try a PNG or JPG.");
  EXPECT_EQ(undo_steps(), 0u);
}

}  // namespace oz::test

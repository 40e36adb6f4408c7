/*
 * Renders the pictures of a document's pages and lays out the translation as an A4 PDF. make_pdf
 * picks the faces, splits the translation into pieces, fills one archive with fonts and pictures,
 * and flows stories and tables onto recorded pages. Footers come in a second pass that replays
 * those pages, since "1 of 12" needs the final count. The file is written last, so a failure in
 * the layout leaves the target untouched.
 */
#include "translate/translate_pdf.h"

#include <algorithm>
#include <optional>

#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "document/layout/break_points.h"
#include "document/layout/layout_pdf.h"
#include "document/layout/letters.h"
#include "document/layout/page_flow.h"
#include "document/layout/story.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/clip_render.h"
#include "document/mupdf/mu_pdf.h"
#include "document/text/unicode_text.h"
#include "editing/pictures/picture_list.h"
#include "shell/startup/brand.h"
#include "translate/pdf/body_face.h"
#include "translate/pdf/heading_face.h"

namespace oz::translate {

namespace fs = std::filesystem;

namespace {

constexpr float A4_W = 595, A4_H = 842;
// These leave a frame 483 points wide and 722 high. CONTENT_W (459) and CONTENT_H (700) must stay
// within it, so a change here has to be matched there.
constexpr float MARGIN_X = 56, MARGIN_TOP = 56, MARGIN_BOTTOM = 64;
// The footer's boxes: its line lies FOOT (34) points above the paper's bottom edge.
constexpr float FOOT_TOP = 798, FOOT_BOTTOM = 812, NUMBER_W = 60;
// The zoom gives 200 pixels an inch. The pixel limit takes over for a clip longer than 864 points:
// one of 1200 is rendered at a zoom of 2.
constexpr double ZOOM = 200.0 / 72, LONGEST_PIXELS = 2400;
// Narrow letters of the body's type that surely fit across the frame.
constexpr size_t COLUMNS = 70;
// Not a name a picture of a page takes (p<page>-<k>.png).
constexpr const char* HEADING_FACE_FILE = "heading-face.otf";
constexpr const char* BODY_FACE_FILE = "body-face.ttf";

constexpr const char* FOOT_STYLE =
    "body { font-family: Helvetica, Arial, sans-serif; font-size: 8pt; color: #86868b; margin: 0; line-height: 1.2 }"
    " p { margin: 0 } p.n { text-align: right }";

const char* const CELL_STYLE =
    "body { font-family: Georgia, serif; font-size: 10pt; line-height: 1.45; color: #1d1d1f; margin: 0 } p { margin: 0 }";

// The top of the page's words: the highest text block holding more than blanks.
std::optional<double> words_top(pdf_page* page) {
  struct Top {
    float y;
    bool found;
  };
  // A plain struct carries the result out, as MuPDF raises its errors by longjmp, which skips C++
  // destructors.
  Top top = mu_call([&](fz_context* ctx) noexcept {
    Top t{0, false};
    fz_stext_page* text = fz_new_stext_page_from_page(ctx, &page->super, nullptr);
    for (fz_stext_block* b = text->first_block; b; b = b->next) {
      if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
      // Blanks here include the no-break and the ideographic space. If a blank block counted, one
      // above a logo would make the logo look as if it came after the words.
      bool words = false;
      for (fz_stext_line* l = b->u.t.first_line; l && !words; l = l->next)
        for (fz_stext_char* c = l->first_char; c && !words; c = c->next)
          words = c->c != ' ' && c->c != '\t' && c->c != 0xA0 && c->c != 0x3000;
      if (words && (!t.found || b->bbox.y0 < t.y)) t = {b->bbox.y0, true};
    }
    fz_drop_stext_page(ctx, text);
    return t;
  });
  if (!top.found) return std::nullopt;
  return top.y;
}

std::string paragraph(const std::string& css_class, const std::string& text) {
  return "<p class=\"" + css_class + "\">" + html_escape(text) + "</p>";
}

// Measures the text by laying it out in the style the footers are drawn with, so the width found
// is the width drawn.
float foot_width(const std::string& text) {
  return layout::ink_width(layout::new_story(paragraph("f", text), FOOT_STYLE).get());
}

// The footer as one line of its box: a long title is cut with "…".
std::string footer_line(const std::string& name, const std::string& language) {
  // This comes to 421 points, 2 less than the box the line is drawn in.
  constexpr float ROOM = A4_W - 2 * MARGIN_X - NUMBER_W - 2;
  std::string whole = footer(name, language);
  if (foot_width(whole) <= ROOM) return whole;
  // Only the title is shortened, and by whole code points, so the cut can't split a UTF-8
  // sequence.
  std::u32string t = utf8_to_u32(title(name));
  std::string rest = " - " + language + " \u00b7 translated by AI";
  // A cut of lo letters is known to fit, or is 0, and none above hi does. The middle is rounded up
  // because lo moves to it: with lo 4 and hi 5, rounding down would give 4 again and never end. If
  // no letter fits, the line starts with "…".
  size_t lo = 0, hi = t.size();
  while (lo < hi) {  // the longest cut that fits
    size_t mid = (lo + hi + 1) / 2;
    if (foot_width(u32_to_utf8(t.substr(0, mid)) + "\u2026" + rest) <= ROOM) lo = mid;
    else hi = mid - 1;
  }
  return u32_to_utf8(trim(t.substr(0, lo))) + "\u2026" + rest;
}

void draw_in_box(fz_context* ctx, fz_story* story, fz_device* dev, fz_rect box) {
  fz_rect filled = fz_empty_rect;
  fz_place_story(ctx, story, box, &filled);
  fz_draw_story(ctx, story, dev, fz_identity);
}

// Every page's footer from two stories of a paragraph a page, as each box holds one line:
// the footer line again and again, and the pages' numbers.
void draw_footers(layout::LayoutPdf& writer, const std::string& foot) {
  int count = writer.recorded();
  std::string lines, numbers;
  for (int k = 0; k < count; ++k) {
    lines += paragraph("f", foot);
    numbers += paragraph("n", std::to_string(k + 1) + " of " + std::to_string(count));
  }
  layout::StoryPtr line = layout::new_story(lines, FOOT_STYLE);
  layout::StoryPtr numbered = layout::new_story(numbers, FOOT_STYLE);
  // The boxes are 14 points high and a line takes 9.6 (8pt at 1.2), so a second line never fits.
  // Drawing a story moves it past what was placed, and so call k shows paragraph k. A footer that
  // wrapped would put every later page out of step, which is why footer_line cuts it.
  const fz_rect line_box = fz_make_rect(MARGIN_X, FOOT_TOP, A4_W - MARGIN_X - NUMBER_W, FOOT_BOTTOM);
  const fz_rect number_box = fz_make_rect(A4_W - MARGIN_X - NUMBER_W, FOOT_TOP, A4_W - MARGIN_X, FOOT_BOTTOM);
  for (int k = 0; k < count; ++k) {
    fz_device* dev = writer.replay_page(k);
    mu_try([&](fz_context* ctx) noexcept {
      draw_in_box(ctx, line.get(), dev, line_box);
      draw_in_box(ctx, numbered.get(), dev, number_box);
    });
    writer.end_page();
  }
}

// The pieces' tables, each cell's HTML a paragraph.
std::vector<layout::TextTable> text_tables(const std::vector<BodyPiece>& pieces) {
  std::vector<layout::TextTable> tables;
  for (const BodyPiece& piece : pieces) {
    // Tables come out in the order of their pieces; make_pdf pairs the two by counting.
    if (!piece.is_table) continue;
    std::vector<std::vector<std::string>> cells;
    for (const auto& row : piece.cells) {
      std::vector<std::string> shown;
      // An empty cell stays an empty string and gets no paragraph.
      for (const auto& cell : row) shown.push_back(cell.empty() ? "" : (piece.rtl ? "<p dir=\"rtl\">" : "<p>") + cell + "</p>");
      cells.push_back(std::move(shown));
    }
    tables.push_back(layout::TextTable{std::move(cells), piece.rtl});
  }
  return tables;
}

}  // namespace

std::vector<PicturePlace> page_pictures(PdfModel& model, int index) {
  PagePtr page = model.page(index);
  fz_rect bounds = mu_call([&](fz_context* ctx) noexcept { return fz_bound_page(ctx, &page->super); });
  // Rectangles are moved so that the page's top left corner is 0, 0, wherever its bounds begin:
  // with bounds from x = 10, a picture at 30 is noted at 20. The words' top is moved likewise, and
  // rendering adds the offset back.
  std::vector<Rect> rects;
  for (const PageImage& image : page_images(model, index))
    if (image.shown.width() > 0 && image.shown.height() > 0)
      rects.push_back({image.shown.x0 - bounds.x0, image.shown.y0 - bounds.y0, image.shown.x1 - bounds.x0, image.shown.y1 - bounds.y0});
  if (rects.empty()) return {};  // a page of words alone: its words aren't read for places
  std::optional<double> top = words_top(page.get());
  if (top) *top -= bounds.y0;
  std::vector<PicturePlace> places = picture_places(bounds.x1 - bounds.x0, bounds.y1 - bounds.y0, top, std::move(rects));
  std::vector<PicturePlace> rendered;
  for (size_t k = 0; k < places.size(); ++k) {
    PicturePlace& place = places[k];
    fz_rect clip = fz_intersect_rect(
        fz_make_rect(float(place.rect.x0 + bounds.x0), float(place.rect.y0 + bounds.y0), float(place.rect.x1 + bounds.x0),
                     float(place.rect.y1 + bounds.y0)),
        bounds);
    // A picture partly off the page is cut to the page, and one wholly outside is dropped. Its
    // number is not used again, so names may skip one.
    if (fz_is_empty_rect(clip)) continue;
    double longer = std::max(clip.x1 - clip.x0, clip.y1 - clip.y0);
    PixmapPtr pixels = render_clip(page.get(), clip, std::min(ZOOM, LONGEST_PIXELS / longer));
    place.png = png_bytes(pixels.get());
    // All pages' pictures share one archive, so the page index in the name keeps them apart.
    place.src = "p" + std::to_string(index) + "-" + std::to_string(k + 1) + ".png";
    rendered.push_back(std::move(place));
  }
  return rendered;
}

fs::path make_pdf(const fs::path& target, const std::string& name, const std::string& language,
                  const Translations& translations, const PicturesByPage& pictures, const std::string& lang) {
  layout::BreakPoints break_points(COLUMNS);
  // The face and the body face below are captured by reference in the tests handed to body_pieces,
  // so both must outlive that call.
  std::optional<HeadingFace> face = heading_face(translations, lang);
  FaceLetters in_face;
  if (face) in_face = [&](std::u32string_view run) { return face->takes(run); };
  std::optional<BodyFace> body = body_face(translations);
  FaceLetters in_body;
  if (body) in_body = [&](std::u32string_view run) { return body->takes(run); };
  std::vector<BodyPiece> pieces =
      body_pieces(translations, pictures, [&](std::string_view text) { return break_points(text); }, in_face, in_body);
  // Pages begin only at marker pieces, so without one there is nothing to lay out, and this throws
  // before the target is touched.
  if (std::none_of(pieces.begin(), pieces.end(), [](const BodyPiece& p) { return p.new_page; }))
    throw ValueError("nothing translated");

  // Style sheets and pictures refer to archive entries by name, so everything is added before the
  // first story is made. The table look keeps a bare pointer to the archive, which therefore has
  // to outlive the layout.
  layout::ArchivePtr archive = layout::new_archive();
  std::string body_css = BODY_STYLE;
  if (face) {
    layout::add_to_archive(archive.get(), HEADING_FACE_FILE, face->program);
    body_css += heading_face_css(HEADING_FACE_FILE);
  }
  if (body) {
    layout::add_to_archive(archive.get(), BODY_FACE_FILE, body->program);
    body_css += body_face_css(BODY_FACE_FILE);
  }
  for (const auto& [index, places] : pictures)
    for (const PicturePlace& place : places)
      if (!place.png.empty() && !place.src.empty()) layout::add_to_archive(archive.get(), place.src, place.png);

  std::string foot = footer_line(name, language);
  // The writer is given its letters before the page count is known, so the digits and " of" stand
  // in for the page numbers to come.
  std::vector<std::string> texts = {foot, "0123456789 of"};
  for (const BodyPiece& piece : pieces) {
    texts.push_back(piece.html);
    for (const auto& row : piece.cells) texts.insert(texts.end(), row.begin(), row.end());
  }
  std::string attributes = lang.empty() ? "" : "lang=\"" + html_escape(lang) + "\"";
  layout::TableLook look;
  // Cells take the body's face for its runs of one script, as paragraphs do.
  look.cell_css = std::string(CELL_STYLE) + (body ? body_face_css(BODY_FACE_FILE) : "");
  look.cell_attributes = attributes;
  look.archive = archive.get();

  layout::LayoutPdf writer(layout::letters_of(texts));
  {
    layout::PageFlow flow(writer, A4_W, A4_H, fz_make_rect(MARGIN_X, MARGIN_TOP, A4_W - MARGIN_X, A4_H - MARGIN_BOTTOM));
    fz_rect frame = flow.frame();
    // All tables are laid in one call before the flow starts, each to the frame's full width.
    std::vector<layout::LaidTable> tables = layout::lay_tables(text_tables(pieces), look, frame.x1 - frame.x0, frame.y1 - frame.y0);
    size_t next_table = 0;
    for (const BodyPiece& piece : pieces) {
      // The new page comes before the piece's own content, so a marker heads its page.
      if (piece.new_page) flow.next_page();
      if (piece.is_table) {
        flow.table(tables.at(next_table++), look);
      } else {
        flow.story(layout::new_story(piece.html, body_css, attributes, archive.get()).get());
      }
    }
    flow.finish();
  }
  // Must follow the end of the flow, as the number of recorded pages is read here, and precede
  // writer.finish, which gives the finished bytes.
  draw_footers(writer, foot);
  std::string product = brand().name;
  std::string bytes = writer.finish(layout::PdfInfo{title(name) + " - " + language, "Translated into " + language, product, product});
  write_file(target, bytes);
  return target;
}

}  // namespace oz::translate

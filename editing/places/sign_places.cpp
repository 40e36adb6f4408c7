// Gathering a page's words, drawn lines, signature fields and signed boxes for the place rules.
#include "editing/places/sign_places.h"

#include <cmath>
#include <map>

#include "document/mupdf/mu_pdf.h"
#include "document/table_finder.h"
#include "document/tables/segments.h"
#include "document/text/page_lines.h"
#include "shell/bridge/bridge.h"

namespace oz {

namespace {

constexpr size_t MAX_PLACES = 40;

// The one step from page space to display points for words, rules and fields alike; find_places
// compares their boxes directly, so all must pass through it.
Box shown(const PdfModel& model, int i, Rect page) {
  Rect r = model.rect_to_canvas(i, page);
  return {r.x0, r.y0, r.x1, r.y1};
}

// A line without words still gets an empty entry, which place_for_line passes over.
std::vector<std::vector<PlaceWord>> place_lines(const PdfModel& model, int i, pdf_page* page) {
  std::vector<std::vector<PlaceWord>> lines;
  for (const PageLine& line : page_lines(page)) {
    auto& out = lines.emplace_back();
    for (const LineWord& w : line.words)
      out.push_back({shown(model, i, w.rect), line.text.substr(w.start, w.end - w.start)});
  }
  return lines;
}

// Straight lines that are horizontal as the page is shown (a turned page turns its lines).
std::vector<PlaceRule> page_rules(const PdfModel& model, int i, pdf_page* page) {
  tables::PageSegments segments;
  try {
    segments = tables::collect_segments(page);
  } catch (const TableFinderError&) {
    return {};  // a drawing of tens of thousands of lines holds no form to sign
  }
  std::vector<PlaceRule> rules;
  // Corners are put in order first, then converted, and the test for level is made on the shown
  // box. That is why vertical segments are tried too: on a page turned a quarter they are the
  // horizontal ones.
  auto keep = [&](Point a, Point b) {
    Rect page_box{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
    Box box = shown(model, i, page_box);
    // A box from y 500 to 500.6 counts as level and gives a rule at 500.3; one 1 point high or
    // more is dropped.
    if (box.y1 - box.y0 < 1) rules.push_back({box.x0, (box.y0 + box.y1) / 2, box.x1});
  };
  for (const auto& s : segments.horizontal) keep({s.from, s.at}, {s.to, s.at});
  for (const auto& s : segments.vertical) keep({s.at, s.from}, {s.at, s.to});
  return rules;
}

struct FieldsAndSigned {
  std::vector<PlaceField> fields;
  std::vector<Box> signed_boxes;
};

// An unsigned signature field becomes a place to offer, a signed one a box to keep clear of, and a
// read-only one neither.
FieldsAndSigned page_fields(const PdfModel& model, int i, pdf_page* page) {
  FieldsAndSigned out;
  PageFrame frame = model.frame(i);
  // MuPDF reports bounds in its own page coordinates, so they go through the frame to page space
  // before shown can take them.
  auto page_box = [&](fz_rect r) { return shown(model, i, frame.rect_to_page({r.x0, r.y0, r.x1, r.y1})); };
  mu_try([&](fz_context* ctx) noexcept {
    for (pdf_annot* w = pdf_first_widget(ctx, page); w; w = pdf_next_widget(ctx, w)) {
      if (pdf_widget_type(ctx, w) != PDF_WIDGET_TYPE_SIGNATURE) continue;
      pdf_obj* obj = pdf_annot_obj(ctx, w);
      if (pdf_field_flags(ctx, obj) & PDF_FIELD_IS_READ_ONLY) continue;
      Box box = page_box(pdf_bound_annot(ctx, w));
      // The value may sit on a parent field instead of the widget, hence the inheritable lookup.
      // An absent key counts as null here, which means not signed yet.
      if (pdf_is_null(ctx, pdf_dict_get_inheritable(ctx, obj, PDF_NAME(V)))) {
        const char* label = pdf_field_label(ctx, obj);
        out.fields.push_back({box, label && *label ? label : "Signature"});
      } else {
        out.signed_boxes.push_back(box);
      }
    }
    // MuPDF keeps widgets in a separate list, so the other annotations need their own walk. Stamps
    // and ink are taken as signatures already made, and find_places drops places they cover by
    // more than a quarter.
    for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a)) {
      enum pdf_annot_type type = pdf_annot_type(ctx, a);
      if (type == PDF_ANNOT_STAMP || type == PDF_ANNOT_INK) out.signed_boxes.push_back(page_box(pdf_bound_annot(ctx, a)));
    }
  });
  return out;
}

Record rect_record(const Box& b) { return Record::array({b.x0, b.y0, b.x1, b.y1}); }

}  // namespace

std::vector<Place> sign_places_on(const PdfModel& model, int i) {
  // Held to the end of the function, because the words, rules and fields are all read from this
  // one page.
  PagePtr page = load_page(model.doc(), i);
  FieldsAndSigned fields = page_fields(model, i, page.get());
  // The page's box is converted like everything else, so the width matches the display points the
  // rules work in.
  Rect size = model.rect_to_canvas(i, {0, 0, model.frame(i).width(), model.frame(i).height()});
  return find_places(place_lines(model, i, page.get()), page_rules(model, i, page.get()), fields.fields,
                     fields.signed_boxes, size.x1 - size.x0);
}

Record sign_places(Bridge& bridge, const Args& args) {
  args.at_most(0);
  auto held = bridge.lock();
  PdfModel& model = bridge.need_doc();
  Record places = Record::array();
  // The count is tested before a page is gathered, so later pages aren't loaded once the list is
  // full. The inner test cuts within a page: with 38 places held and 5 found, 2 are added.
  for (int i = 0; i < model.page_count() && places.size() < MAX_PLACES; ++i)
    for (const Place& p : sign_places_on(model, i)) {
      if (places.size() == MAX_PLACES) break;
      places.push_back(Record{{"page", i}, {"kind", p.kind}, {"rect", rect_record(p.rect)}, {"label", p.label},
                              {"source", p.source}});
    }
  return Record{{"places", places}};
}

void add_sign_places_call(CallTable& calls) { calls.add({"sign_places", "PicturesMixin", Wrapper::safe, sign_places}); }

}  // namespace oz

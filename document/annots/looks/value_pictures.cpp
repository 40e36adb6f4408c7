#include "document/annots/looks/value_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "document/layout/layout_pdf.h"
#include "document/layout/letters.h"
#include "document/layout/story.h"
#include "document/mupdf/mu_context.h"
#include "document/mupdf/mu_pdf.h"

namespace oz {

namespace {

std::string html_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '\r') continue;
    else out += c;
  }
  return out;
}

std::string css_of(const ValueStyle& style) {
  char colour[96];
  std::snprintf(colour, sizeof colour, "rgb(%d,%d,%d)", int(style.rgb[0] * 255 + 0.5), int(style.rgb[1] * 255 + 0.5),
                int(style.rgb[2] * 255 + 0.5));
  static const char* const ALIGN[] = {"left", "center", "right"};
  std::string css = style.program.empty() ? "" : "@font-face { font-family: boxface; src: url(boxface.ttf); }\n";
  css += "body { margin: 0; font-size: " + std::to_string(int(VALUE_NOMINAL_SIZE)) + "pt; font-family: " +
         (style.program.empty() ? style.family : "boxface") + "; font-weight: " + (style.bold ? "bold" : "normal") +
         "; color: " + colour + "; white-space: " + (style.wrap > 0 ? "pre-wrap" : "pre") + "; text-align: " +
         ALIGN[style.align >= 0 && style.align <= 2 ? style.align : 0] + " }\np { margin: 0 }\n";
  return css;
}

// Gathers where the glyphs drawn to it reach by their advances. A shaped cluster's marks and
// vowel signs carry no letters of their own, so the letters' boxes alone end too soon.
struct AdvanceDevice {
  fz_device super;
  fz_rect reach;
  std::vector<float>* origins;  // the glyphs' origins down the page
};

void reach_of_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*, const float*, float,
                   fz_color_params) {
  fz_rect& reach = reinterpret_cast<AdvanceDevice*>(dev)->reach;
  for (const fz_text_span* span = text->head; span; span = span->next)
    for (int k = 0; k < span->len; ++k) {
      const fz_text_item& item = span->items[k];
      if (item.gid < 0) continue;
      float advance = fz_advance_glyph(ctx, span->font, item.gid, span->wmode);
      fz_point from = fz_transform_point_xy(item.x, item.y, ctm);
      fz_point to = fz_transform_point_xy(item.x + advance * span->trm.a, item.y + advance * span->trm.b, ctm);
      reach = fz_include_point_in_rect(fz_include_point_in_rect(reach, from), to);
      std::vector<float>& origins = *reinterpret_cast<AdvanceDevice*>(dev)->origins;
      if (origins.size() < origins.capacity()) origins.push_back(from.y);  // no throwing through MuPDF
    }
}

// The first line's baseline: where most glyphs of the top line stand (a mark can be raised
// off it, and the next line is a whole line lower).
float first_baseline(std::vector<float> origins) {
  if (origins.empty()) return VALUE_NOMINAL_SIZE;
  std::sort(origins.begin(), origins.end());
  std::map<long, int> counts;
  for (float y : origins)
    if (y < origins.front() + 0.6f * VALUE_NOMINAL_SIZE) ++counts[std::lround(y * 100)];
  auto most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return float(most->first) / 100;
}

struct Ink {
  fz_rect reach = fz_empty_rect;
  float baseline = VALUE_NOMINAL_SIZE;
};

// Runs inside mu_try: where the story as placed writes, by its glyphs' advances (a glyph's
// bounds can be its whole face's, far wider for Arabic or Indian faces).
Ink ink_of(fz_context* ctx, fz_story* story) {
  std::vector<float> origins;
  origins.reserve(4096);
  auto* dev = fz_new_derived_device(ctx, AdvanceDevice);
  dev->origins = &origins;
  dev->reach = fz_empty_rect;
  dev->super.fill_text = reach_of_text;
  Ink ink;
  fz_try(ctx) {
    fz_draw_story(ctx, story, &dev->super, fz_identity);
    fz_close_device(ctx, &dev->super);
    ink.reach = dev->reach;
  }
  fz_always(ctx) fz_drop_device(ctx, &dev->super);
  fz_catch(ctx) fz_rethrow(ctx);
  ink.baseline = first_baseline(origins);
  return ink;
}

struct Laid {
  fz_rect page;
  float baseline;
};

// Lays the value out on a page of its own, as small as its lines (one line: its ink's width);
// answers the page's size and its first baseline.
Laid lay_out(layout::LayoutPdf& writer, const ValuePictures::Wanted& w) {
  layout::ArchivePtr archive;
  if (!w.style.program.empty()) {
    archive = layout::new_archive();
    layout::add_to_archive(archive.get(), "boxface.ttf", w.style.program);
  }
  auto story = [&] { return layout::new_story("<p>" + html_text(w.text) + "</p>", css_of(w.style), "", archive.get()); };
  constexpr float WIDE = 20000;
  float frame_w = w.style.wrap > 0 ? w.style.wrap : WIDE;
  fz_rect frame = fz_make_rect(0, 0, frame_w, WIDE), placed = fz_empty_rect;
  Ink ink;
  layout::StoryPtr measured = story();  // a drawn story draws no more: another one is drawn
  mu_try([&](fz_context* ctx) noexcept {
    fz_place_story(ctx, measured.get(), frame, &placed);
    ink = ink_of(ctx, measured.get());
  });
  float h = fz_is_empty_rect(placed) ? VALUE_NOMINAL_SIZE : placed.y1;
  float x0 = 0, pw = frame_w;
  if (w.style.wrap <= 0) {
    // A right-to-left line sits at the right of its frame: the page starts where its ink does.
    bool none = !(ink.reach.x1 > ink.reach.x0);  // the reach is a line: its height tells nothing
    x0 = none ? 0 : ink.reach.x0;
    pw = none ? 1 : ink.reach.x1 - ink.reach.x0;
  }
  layout::StoryPtr drawn = story();
  fz_device* dev = writer.begin_page(pw + 1, h);
  mu_try([&](fz_context* ctx) noexcept {
    fz_rect again = fz_empty_rect;
    fz_place_story(ctx, drawn.get(), frame, &again);
    fz_draw_story(ctx, drawn.get(), dev, fz_translate(0.5f - x0, 0));
  });
  writer.end_page();
  return {fz_make_rect(0, 0, pw + 1, h), ink.baseline};
}

// Runs inside mu_try: a page's content streams as one buffer.
fz_buffer* page_content(fz_context* ctx, pdf_obj* page) {
  pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
  if (!pdf_is_array(ctx, contents)) return pdf_load_stream(ctx, contents);
  fz_buffer* all = fz_new_buffer(ctx, 1024);
  fz_try(ctx) {
    for (int k = 0; k < pdf_array_len(ctx, contents); ++k) {
      fz_buffer* part = pdf_load_stream(ctx, pdf_array_get(ctx, contents, k));
      fz_append_buffer(ctx, all, part);
      fz_append_byte(ctx, all, '\n');
      fz_drop_buffer(ctx, part);
    }
  }
  fz_catch(ctx) {
    fz_drop_buffer(ctx, all);
    fz_rethrow(ctx);
  }
  return all;
}

}  // namespace

bool ValueStyle::operator==(const ValueStyle& o) const {
  return family == o.family && bold == o.bold && rgb[0] == o.rgb[0] && rgb[1] == o.rgb[1] && rgb[2] == o.rgb[2] &&
         wrap == o.wrap && align == o.align && program == o.program;
}

ValuePictures::ValuePictures(const std::vector<Wanted>& wanted) : wanted_(wanted) {
  if (wanted_.empty()) return;
  std::vector<std::string> texts;
  for (const Wanted& w : wanted_) texts.push_back(w.text);
  layout::LayoutPdf writer(layout::letters_of(texts) + U" ");
  for (const Wanted& w : wanted_) {
    Laid laid = lay_out(writer, w);
    sizes_.push_back(laid.page);
    baselines_.push_back(laid.baseline);
  }
  laid_ = open_pdf_bytes(writer.finish());
}

ValuePictures::~ValuePictures() = default;

int ValuePictures::find(const std::string& text, const ValueStyle& style) const {
  for (size_t k = 0; k < wanted_.size(); ++k)
    if (wanted_[k].text == text && wanted_[k].style == style) return int(k);
  return -1;
}

std::pair<float, float> ValuePictures::size(int k) const {
  fz_rect size = sizes_.at(size_t(k));
  return {size.x1 - 1, size.y1};
}

ValuePicture ValuePictures::picture(pdf_document* doc, int k) {
  if (target_ != doc || !map_) {
    map_ = GraftMapPtr(mu_call([&](fz_context* ctx) noexcept { return pdf_new_graft_map(ctx, doc); }));
    target_ = doc;
  }
  ValuePicture out;
  fz_rect size = sizes_.at(size_t(k));
  out.w = size.x1 - 1;
  out.h = size.y1;
  out.baseline = baselines_.at(size_t(k));
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* page = pdf_lookup_page_obj(ctx, laid_.get(), k);
    pdf_obj* res = nullptr;
    fz_buffer* content = nullptr;
    fz_var(res);
    fz_var(content);
    fz_try(ctx) {
      res = pdf_graft_mapped_object(ctx, map_.get(), pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)));
      content = page_content(ctx, page);
      out.form = ObjPtr(pdf_new_xobject(ctx, doc, size, fz_identity, res, content));
    }
    fz_always(ctx) {
      fz_drop_buffer(ctx, content);
      pdf_drop_obj(ctx, res);
    }
    fz_catch(ctx) fz_rethrow(ctx);
  });
  return out;
}

}  // namespace oz

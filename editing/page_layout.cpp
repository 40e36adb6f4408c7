// page_layout: one page's words, text blocks, annotations, form fields and links in display points.
#include <cmath>

#include "document/annots/annot_find.h"
#include "document/text/page_text.h"
#include "editing/edit_calls.h"
#include "editing/edit_coords.h"
#include "editing/edit_result.h"
#include "editing/item_tables.h"
#include "editing/pictures/picture_list.h"
#include "shell/bridge/bridge.h"
#include "base/text.h"

namespace oz {

namespace {

std::string text_or_empty(const char* text) { return text ? text : ""; }

Rect page_rect_of(const PageFrame& frame, fz_rect shown) { return frame.rect_to_page({shown.x0, shown.y0, shown.x1, shown.y1}); }

Record annot_entry(const PdfModel& model, int i, const PageFrame& frame, pdf_annot* annot) {
  enum pdf_annot_type type = PDF_ANNOT_UNKNOWN;
  fz_rect rect{};
  const char* contents = nullptr;
  int colours = 0;
  float colour[4] = {0, 0, 0, 0};
  mu_try([&](fz_context* ctx) noexcept {
    type = pdf_annot_type(ctx, annot);
    rect = pdf_bound_annot(ctx, annot);
    contents = pdf_annot_contents(ctx, annot);
    pdf_annot_color(ctx, annot, &colours, colour);
  });
  bool markup = is_markup(type);
  std::string text = type == PDF_ANNOT_STAMP ? "" : text_or_empty(contents);
  std::string colour_hex;
  if (markup && colours >= 3) colour_hex = rgb_hex(std::vector<double>{colour[0], colour[1], colour[2]});
  return Record{{"xref", annot_xref(annot)},
                {"kind", annot_kind(annot)},
                {"rect", display_rect(model, i, page_rect_of(frame, rect))},
                {"text", text},
                {"markup", markup},
                {"note", markup ? trimmed(text) : ""},
                {"color", colour_hex},
                {"movable", is_movable(type)},
                {"editable", is_text_annot(type)},
                {"resizable", is_resizable(type)},
                {"keep_shape", type == PDF_ANNOT_STAMP}};
}

Record field_entry(const PdfModel& model, int i, const PageFrame& frame, pdf_annot* widget, const std::string& kind) {
  Record entry;
  std::string name;
  int flags = 0;
  std::string value;
  bool has_v = false;
  Record choices = Record::array();
  float size = 0;
  int maxlen = 0;
  fz_rect rect{};
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    rect = pdf_bound_annot(ctx, widget);
    flags = pdf_field_flags(ctx, obj);
    pdf_obj* v = pdf_dict_get_inheritable(ctx, obj, PDF_NAME(V));
    has_v = v && !pdf_is_null(ctx, v);
  });
  // Texts are copied out of MuPDF one at a time: the strings it hands back are its own.
  const char* label = mu_call([&](fz_context* ctx) noexcept { return pdf_field_label(ctx, pdf_annot_obj(ctx, widget)); });
  name = text_or_empty(label);
  if (name.empty()) {
    char* full = mu_call([&](fz_context* ctx) noexcept { return pdf_field_name(ctx, pdf_annot_obj(ctx, widget)); });
    name = text_or_empty(full);
    mu_try([&](fz_context* ctx) noexcept { fz_free(ctx, full); });
  }
  value = text_or_empty(mu_call([&](fz_context* ctx) noexcept { return pdf_field_value(ctx, pdf_annot_obj(ctx, widget)); }));
  entry = Record{{"xref", annot_xref(widget)},
                 {"kind", kind},
                 {"name", name},
                 {"rect", display_rect(model, i, page_rect_of(frame, rect))},
                 {"readonly", (flags & 1) != 0}};
  if (kind == "check" || kind == "radio") {
    entry["checked"] = !(value.empty() || value == "Off" || value == "false");
  } else if (kind == "signature") {
    entry["signed"] = has_v;
  } else if (kind == "text" || kind == "combo" || kind == "list") {
    if (kind != "text") {
      int n = mu_call([&](fz_context* ctx) noexcept { return pdf_choice_widget_options(ctx, widget, 0, nullptr); });
      std::vector<const char*> options(size_t(std::max(n, 0)));
      if (n > 0) mu_try([&](fz_context* ctx) noexcept { pdf_choice_widget_options(ctx, widget, 0, options.data()); });
      for (const char* option : options) choices.push_back(text_or_empty(option));
    } else {
      maxlen = mu_call([&](fz_context* ctx) noexcept { return pdf_text_widget_max_len(ctx, widget); });
    }
    mu_try([&](fz_context* ctx) noexcept {
      const char* font = nullptr;
      float colour[4];
      int n = 0;
      pdf_annot_default_appearance(ctx, widget, &font, &size, &n, colour);
    });
    entry["value"] = value == "false" ? "" : value;
    entry["choices"] = choices;
    entry["multiline"] = (flags & 4096) != 0;
    entry["size"] = size;
    entry["maxlen"] = maxlen;
  }
  return entry;
}

// Links with a web address, as MuPDF's link list gives them (boxes as shown).
Record links_of(const PdfModel& model, int i, const PageFrame& frame, pdf_page* page) {
  Record links = Record::array();
  MuPtr<fz_link, fz_drop_link> first(mu_call([&](fz_context* ctx) noexcept { return pdf_load_links(ctx, page); }));
  for (fz_link* link = first.get(); link; link = link->next) {
    std::string uri = text_or_empty(link->uri);
    bool external = mu_call([&](fz_context* ctx) noexcept { return fz_is_external_link(ctx, link->uri); }) != 0;
    if (uri.empty() || !external) continue;
    links.push_back(Record{{"rect", display_rect(model, i, page_rect_of(frame, link->rect))}, {"uri", uri}});
  }
  return links;
}

// Words as [x0, y0, x1, y1, text, block, line] and the text blocks' boxes, in display points.
void text_of(const PdfModel& model, int i, pdf_page* page, Record& words, Record& blocks) {
  PageText text = read_page_text(page);
  for (const Word& w : page_words(text)) {
    Record entry = display_rect(model, i, w.rect);
    entry.push_back(w.text);
    entry.push_back(w.block);
    entry.push_back(w.line);
    words.push_back(std::move(entry));
  }
  for (const TextBlock& b : text.blocks) blocks.push_back(display_rect(model, i, b.bbox));
}

}  // namespace

Record page_layout(Bridge& bridge, const Args& args) {
  args.at_most(1);
  auto held = bridge.lock();
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  PageFrame frame = model.frame(i);
  pdf_page* page = model.hold_page(i);
  Record annots = Record::array(), fields = Record::array();
  for (pdf_annot* a = mu_call([&](fz_context* ctx) noexcept { return pdf_first_annot(ctx, page); }); a;
       a = mu_call([&](fz_context* ctx) noexcept { return pdf_next_annot(ctx, a); })) {
    if (mu_call([&](fz_context* ctx) noexcept { return pdf_annot_type(ctx, a); }) == PDF_ANNOT_POPUP) continue;
    annots.push_back(annot_entry(model, i, frame, a));
  }
  for (pdf_annot* w = mu_call([&](fz_context* ctx) noexcept { return pdf_first_widget(ctx, page); }); w;
       w = mu_call([&](fz_context* ctx) noexcept { return pdf_next_widget(ctx, w); })) {
    std::string kind = field_kind(mu_call([&](fz_context* ctx) noexcept { return int(pdf_widget_type(ctx, w)); }));
    if (kind.empty() || kind == "button") continue;
    fields.push_back(field_entry(model, i, frame, w, kind));
  }
  Record words = Record::array(), blocks = Record::array();
  text_of(model, i, page, words, blocks);
  Record layout{{"page", i},
                {"words", words},
                {"blocks", blocks},
                {"annots", annots},
                {"fields", fields},
                {"links", links_of(model, i, frame, page)},
                {"images", pictures_record(model, i, page_images(model, i))}};
  model.release_held_page();
  return layout;
}

}  // namespace oz

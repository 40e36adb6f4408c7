// page_layout: one page's words, text blocks, annotations, form fields and links in display points.
#include <cmath>

#include "document/annots/edits/annot_find.h"
#include "document/annots/edits/form_fields.h"
#include "document/mupdf/fan_out_device.h"
#include "document/mupdf/page_budget.h"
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

// MuPDF hands back null for a string that isn't there, and building a std::string from null is
// undefined, so null becomes the empty string here.
std::string text_or_empty(const char* text) { return text ? text : ""; }

// Takes a box in the page as shown, which is how MuPDF reports annotation and link bounds, into
// page space, the space display_rect expects.
Rect page_rect_of(const PageFrame& frame, fz_rect shown) { return frame.rect_to_page({shown.x0, shown.y0, shown.x1, shown.y1}); }

// Reads what it needs from MuPDF in one guarded call, then builds the record outside it: the
// lambda is noexcept, so string work that can throw must not happen inside. The contents pointer
// belongs to the annotation and is copied into a string straight after.
Record annot_entry(const PageFrame& frame, pdf_annot* annot) {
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
  // A stamp's contents are not passed on, so both its "text" and its "note" come out empty.
  std::string text = type == PDF_ANNOT_STAMP ? "" : text_or_empty(contents);
  std::string colour_hex;
  // The colour stays an empty string for anything that isn't markup, and for markup with no colour
  // or a single grey component.
  if (markup && colours >= 3) colour_hex = rgb_hex(std::vector<double>{colour[0], colour[1], colour[2]});
  return Record{{"xref", annot_xref(annot)},
                {"kind", annot_kind(annot)},
                {"rect", display_rect(frame, page_rect_of(frame, rect))},
                {"text", text},
                {"markup", markup},
                {"note", markup ? trimmed(text) : ""},
                {"color", colour_hex},
                {"movable", is_movable(type)},
                {"editable", is_text_annot(type)},
                {"resizable", is_resizable(type)},
                {"keep_shape", type == PDF_ANNOT_STAMP}};
}

// Five keys are common to the kinds of field; the branches below add the rest by kind. A kind that
// matches no branch keeps just those five.
Record field_entry(const PageFrame& frame, const FormField& field) {
  Record entry{{"xref", field.xref},
               {"kind", field.kind},
               {"name", field.name},
               {"rect", display_rect(frame, field.box)},
               {"readonly", (field.flags & 1) != 0}};
  const std::string& kind = field.kind;
  if (kind == "check" || kind == "radio") {
    // An on state has a name of its own in the PDF, such as "Yes" or "1", so the box counts as
    // checked unless the value is empty, "Off" or "false".
    entry["checked"] = !(field.value.empty() || field.value == "Off" || field.value == "false");
  } else if (kind == "signature") {
    entry["signed"] = field.has_value;
  } else if (kind == "text" || kind == "combo" || kind == "list") {
    // The value "false" stands for no value here, as it does for the check boxes above.
    entry["value"] = field.value == "false" ? "" : field.value;
    entry["choices"] = field.choices;
    // 4096 is 1 << 12, the Multiline bit of a text field's flags in the PDF standard.
    entry["multiline"] = (field.flags & 4096) != 0;
    entry["size"] = field.size;
    entry["maxlen"] = field.max_len;
  }
  return entry;
}

// Links with a web address, as MuPDF's link list gives them (boxes as shown).
Record links_of(const PageFrame& frame, pdf_page* page) {
  Record links = Record::array();
  // Dropping the head of the chain drops the links after it too, so the link pointers in the loop
  // are borrowed and valid while first lives.
  MuPtr<fz_link, fz_drop_link> first(mu_call([&](fz_context* ctx) noexcept { return pdf_load_links(ctx, page); }));
  for (fz_link* link = first.get(); link; link = link->next) {
    std::string uri = text_or_empty(link->uri);
    bool external = mu_call([&](fz_context* ctx) noexcept { return fz_is_external_link(ctx, link->uri); }) != 0;
    // External means the URI starts with a scheme, such as https: or mailto:. A jump inside the
    // document, such as #page=3, is left out.
    if (uri.empty() || !external) continue;
    links.push_back(Record{{"rect", display_rect(frame, page_rect_of(frame, link->rect))}, {"uri", uri}});
  }
  return links;
}

using StextPtr = MuPtr<fz_stext_page, fz_drop_stext_page>;
using DevicePtr = MuPtr<fz_device, fz_drop_device>;

// The two members are in different spaces, text in page space and pictures in the page as shown,
// so they take different routes to display points: words_and_blocks converts the first,
// pictures_record the second.
struct TextAndPictures {
  PageText text;
  std::vector<PageImage> pictures;
};

// The page's text (in page space) and the pictures it draws (as shown), read in one run of its
// contents where the two spaces are one, as on every unrotated page.
TextAndPictures read_text_and_pictures(PdfModel& model, int i, pdf_page* page) {
  // Running the page through this matrix takes its rotation out again, which puts the text in page
  // space. On an unrotated page it is the identity.
  fz_matrix ctm = model.frame(i).derotation();
  fz_rect bounds = page_text_bounds(page);
  fz_stext_options options = page_text_options();
  // The declaration order of these handles matters, because they are destroyed in reverse: the
  // fan-out device goes before the devices it feeds, and the text device before the text page it
  // writes into.
  StextPtr text(mu_call([&](fz_context* ctx) noexcept { return fz_new_stext_page(ctx, bounds); }));
  DevicePtr text_dev(mu_call([&](fz_context* ctx) noexcept { return fz_new_stext_device(ctx, text.get(), &options); }));
  PictureRecorder recorder;
  bool one_run = fz_is_identity(ctm);
  // The recorder must see the page as shown. Under a real derotation matrix its boxes would be
  // turned, so on a page rotated by 90 degrees its slot is null and the pictures come from a
  // second run below.
  fz_device* devices[2] = {text_dev.get(), one_run ? recorder.device() : nullptr};
  DevicePtr fan(mu_call([&](fz_context* ctx) noexcept { return new_fan_out_device(ctx, devices, 2); }));
  run_within_text_budget([&](fz_context* ctx, fz_cookie* cookie) {
    // This runs the page contents without annotations or form widgets, which page_layout lists
    // separately. The device is closed inside the same call, because a MuPDF device may finish
    // pending work on closing and the text is read right after.
    fz_run_page_contents(ctx, &page->super, fan.get(), ctm, cookie);
    fz_close_device(ctx, fan.get());
  });
  TextAndPictures out{page_text_of(text.get()), {}};
  if (one_run) {
    out.pictures = recorder.images(model, page);
  } else {
    // page_images makes its own run with the identity matrix, so its boxes are as shown whatever
    // the rotation.
    out.pictures = page_images(model, i);
  }
  return out;
}

// Words as [x0, y0, x1, y1, text, block, line] and the text blocks' boxes, in display points.
void words_and_blocks(const PageFrame& frame, const PageText& text, Record& words, Record& blocks) {
  for (const Word& w : page_words(text)) {
    // The box supplies entries 0 to 3, so the text lands at index 4, the block at 5 and the line
    // at 6. Readers of the record depend on these positions.
    Record entry = display_rect(frame, w.rect);
    entry.push_back(w.text);
    entry.push_back(w.block);
    entry.push_back(w.line);
    words.push_back(std::move(entry));
  }
  for (const TextBlock& b : text.blocks) blocks.push_back(display_rect(frame, b.bbox));
}

}  // namespace

Record page_layout(Bridge& bridge, const Args& args) {
  args.at_most(1);
  // The lock stays held until the return, since the page and its annotations are used right up to
  // the final record.
  auto held = bridge.lock();
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  PageFrame frame = model.frame(i);
  pdf_page* page = model.hold_page(i);
  Record annots = Record::array(), fields = Record::array();
  for (pdf_annot* a = mu_call([&](fz_context* ctx) noexcept { return pdf_first_annot(ctx, page); }); a;
       a = mu_call([&](fz_context* ctx) noexcept { return pdf_next_annot(ctx, a); })) {
    // A popup is the window of another annotation, not an item of its own. The continue still runs
    // the loop's step, so the walk goes on to the next annotation.
    if (mu_call([&](fz_context* ctx) noexcept { return pdf_annot_type(ctx, a); }) == PDF_ANNOT_POPUP) continue;
    annots.push_back(annot_entry(frame, a));
  }
  for (const FormField& field : page_fields(page))
    if (field.kind != "button") fields.push_back(field_entry(frame, field));
  TextAndPictures read = read_text_and_pictures(model, i, page);
  Record words = Record::array(), blocks = Record::array();
  words_and_blocks(frame, read.text, words, blocks);
  Record layout{{"page", i},
                {"words", words},
                {"blocks", blocks},
                {"annots", annots},
                {"fields", fields},
                {"links", links_of(frame, page)},
                {"images", pictures_record(model, i, read.pictures)}};
  // The release comes after the record is built because links_of still reads the held page there.
  model.release_held_page();
  return layout;
}

}  // namespace oz

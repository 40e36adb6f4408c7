// Pictures previewed for the page, and a stamp repeated on every other page.
#include "base/errors.h"
#include "base/path_args.h"
#include "base/text.h"
#include "document/annots/edits/annot_add.h"
#include "document/annots/edits/annot_find.h"
#include "document/pictures/picture_png.h"
#include "editing/edit_coords.h"
#include "editing/edit_result.h"
#include "editing/item_tables.h"
#include "editing/stamps/stamp_boxes.h"
#include "editing/stamps/stamp_calls.h"
#include "editing/stamps/stamp_tools.h"
#include "shell/bridge/bridge.h"
#include "shell/startup/brand.h"

namespace oz {

namespace {

constexpr int PREVIEW_SIDE = 900;
// Passed to annot_look_png, whose PNG is the one picture used for all the copies.
constexpr double COPY_LOOK_SCALE = 4;

struct StampFacts {
  bool stamp;
  std::string subject;
};

// The subject becomes a std::string after the MuPDF call, because that callback is noexcept and
// the copy can throw. A missing or empty "Subj" counts as "Initials".
StampFacts facts_of(pdf_annot* annot) {
  StampFacts facts{false, ""};
  const char* subject = nullptr;
  mu_try([&](fz_context* ctx) noexcept {
    facts.stamp = pdf_annot_type(ctx, annot) == PDF_ANNOT_STAMP;
    subject = pdf_to_text_string(ctx, pdf_dict_gets(ctx, pdf_annot_obj(ctx, annot), "Subj"));
  });
  facts.subject = subject && *subject ? subject : "Initials";
  return facts;
}

}  // namespace

Record image_info(Bridge&, const Args& args) {
  args.at_most(1);
  PicturePng picture = picture_png(path_arg(args, 0), PREVIEW_SIDE);
  return {{"preview", data_url(picture.png, "image/png")}, {"aspect", picture.aspect}};
}

// Copies one stamp to all the other pages. The look is rendered once, the box is worked out per
// page, and all copies go to the model in a single call.
Record place_on_every_page(Bridge& bridge, const Args& args) {
  args.at_most(2);
  // Held until the function returns, since annot points into the model while the copies are made.
  auto held = bridge.lock();
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  pdf_annot* annot = annot_on_page(model, i, args.at(1));
  StampFacts facts = facts_of(annot);
  if (!facts.stamp) throw UserError("Only signatures, initials and marks can be copied to every page.");
  std::string look = annot_look_png(annot, COPY_LOOK_SCALE);
  // The box is taken in canvas coordinates, so that copy_box compares pages as they are shown;
  // each result is turned back into its own page's space below.
  Rect box = model.rect_to_canvas(i, annot_page_rect(annot, model.frame(i)));
  ShownPage from = shown_page(model, i);
  std::vector<StampCopy> copies;
  for (int j = 0; j < model.page_count(); ++j) {
    if (j == i) continue;
    Rect shown = copy_box(box, from, shown_page(model, j));
    copies.push_back({j, model.rect_to_page(j, shown.x0, shown.y0, shown.x1, shown.y1)});
  }
  add_stamp_copies(model, look, copies, facts.subject, brand().name);
  std::string kind = stamp_kind(facts.subject);
  // A document with one page gives n = 0, and the message then reads "0 more pages".
  size_t n = copies.size();
  return edit_result(bridge, std::nullopt,
                     capitalised(kind.empty() ? "item" : kind) + " added to " + std::to_string(n) + " more page" +
                         (n == 1 ? "" : "s") + ".");
}

void add_stamp_calls(CallTable& calls) {
  // The first entry spells out std::pair because it fixes the element type for the bare braces
  // after it. Each handler must therefore have the signature Record(Bridge&, const Args&).
  for (auto [name, fn] : {std::pair{"signature_get", &signature_get}, {"signature_fonts", &signature_fonts},
                          {"signature_set", &signature_set}, {"signature_preview", &signature_preview},
                          {"signature_clear", &signature_clear}, {"image_info", &image_info},
                          {"place_on_every_page", &place_on_every_page}})
    calls.add({name, "EditMixin", Wrapper::safe, fn});
}

}  // namespace oz

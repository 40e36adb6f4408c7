// A page run through MuPDF once for everything the table finder's callers read of it.
#include <array>

#include "document/mupdf/fan_out_device.h"
#include "document/table_finder.h"
#include "document/text/plain_text.h"

namespace oz {

namespace {

using StextPtr = MuPtr<fz_stext_page, fz_drop_stext_page>;
using DevicePtr = MuPtr<fz_device, fz_drop_device>;

bool is_identity(fz_matrix m) { return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0; }

fz_device* new_text_device(fz_stext_page* text, fz_stext_options options) {
  return mu_call([&](fz_context* ctx) noexcept { return fz_new_stext_device(ctx, text, &options); });
}

// One run of the page's contents into all the devices, closed at the end.
void run_into(pdf_page* page, fz_matrix ctm, std::array<fz_device*, 3> devices) {
  DevicePtr fan(mu_call([&](fz_context* ctx) noexcept {
    return new_fan_out_device(ctx, devices.data(), int(devices.size()));
  }));
  mu_try([&](fz_context* ctx) noexcept {
    fz_run_page_contents(ctx, &page->super, fan.get(), ctm, nullptr);
    fz_close_device(ctx, fan.get());
  });
}

}  // namespace

TablePage read_table_page(pdf_page* page) {
  fz_matrix ctm = PageFrame::of(page->obj).derotation();
  fz_rect bounds = page_text_bounds(page);
  StextPtr text(mu_call([&](fz_context* ctx) noexcept { return fz_new_stext_page(ctx, bounds); }));
  StextPtr plain(mu_call([&](fz_context* ctx) noexcept { return new_plain_stext(ctx, page); }));
  TablePage out;
  DevicePtr text_device(new_text_device(text.get(), page_text_options()));
  DevicePtr plain_device(new_text_device(plain.get(), fz_stext_options{}));
  DevicePtr lines_device(mu_call([&](fz_context* ctx) noexcept { return tables::new_segment_device(ctx, &out.lines); }));
  // The plain text is read untransformed: on an unrotated page that is the same run.
  if (is_identity(ctm)) {
    run_into(page, ctm, {text_device.get(), lines_device.get(), plain_device.get()});
  } else {
    run_into(page, ctm, {text_device.get(), lines_device.get(), nullptr});
    run_into(page, fz_identity, {plain_device.get(), nullptr, nullptr});
  }
  out.plain_text = plain_text_of(plain.get());
  out.words = page_words(page_text_of(text.get()));
  return out;
}

}  // namespace oz

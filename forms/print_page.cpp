/*
 * Renders one page of the open document to a PNG data URL, sent with the page's shown size, while
 * holding the bridge's lock.
 */
#include "forms/print_page.h"

#include <algorithm>

#include "base/text.h"
#include "document/model/pdf_model.h"
#include "editing/edit_result.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/render_limits.h"

namespace oz::forms {

Record print_page(Bridge& bridge, const Args& args) {
  args.at_most(2);
  double dpi = args.has(1) && args.at(1).is_number() ? args.at(1).get<double>() : 200;
  // The limits keep the zoom asked for between 1 and about 4.17; the default of 200 gives about
  // 2.78.
  dpi = std::clamp(dpi, 72.0, 300.0);
  auto held = bridge.lock();
  int page = 0;
  PdfModel& model = page_ok(bridge, args.at(0), page);
  PdfModel::ShownSize size = model.shown_size(page);
  std::string png = model.render_png(page, capped_zoom(dpi / 72.0, size.w, size.h));
  return {{"page", page}, {"src", data_url(png, "image/png")}, {"w", round2(size.w)}, {"h", round2(size.h)}};
}

}  // namespace oz::forms

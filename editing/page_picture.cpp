/*
 * Renders one page of the open document to a PNG beside it and reports the file and a status line.
 * The requested resolution is first clamped, then lowered again if the page's size would make too
 * large a picture. Page lookup, naming and export happen under one hold of the bridge lock.
 */
#include "editing/page_picture.h"

#include <algorithm>
#include <cmath>

#include "editing/edit_result.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_calls.h"
#include "shell/docs/render_limits.h"
#include "base/files.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

fs::path picture_file(const fs::path& base, int page_number) {
  std::string stem = base.stem().string();
  const std::string edited = "_edited";
  // A trailing "_edited" is cut off first, so page 3 of report_edited.pdf is named
  // report_page3.png before unique looks for a free name.
  if (stem.size() >= edited.size() && stem.compare(stem.size() - edited.size(), edited.size(), edited) == 0)
    stem.erase(stem.size() - edited.size());
  return unique(base.parent_path() / (stem + "_page" + std::to_string(page_number) + ".png"));
}

}  // namespace

Record page_picture(Bridge& bridge, const Args& args) {
  args.at_most(2);
  double asked = args.has(1) ? args.number(1) : 200;
  // The finite test comes before the clamp because a NaN would pass through std::clamp, and lround
  // has no defined result for it.
  int dpi = int(std::lround(std::clamp(std::isfinite(asked) ? asked : 200.0, 50.0, 600.0)));
  auto held = bridge.lock();
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  PageFrame frame = model.frame(i);
  double zoom = capped_zoom(dpi / 72.0, frame.width(), frame.height());
  // A zoom is a multiple of 72 dpi: a request for 600 capped to zoom 2.5 is rendered at 180, and
  // the status says so.
  int rendered = std::min(dpi, int(std::floor(zoom * 72)));
  Tab& tab = bridge.tab();
  std::optional<fs::path> base = tab.source ? tab.source : model.path();
  fs::path file = picture_file(base ? *base : documents_dir() / "Document.pdf", i + 1);
  model.export_png(i, file, rendered);
  std::string status = "Page " + std::to_string(i + 1) + " saved as " + file.filename().string() + ".";
  if (rendered < dpi)
    status += " It is at " + std::to_string(rendered) + " dpi - the page is too large for " + std::to_string(dpi) + ".";
  return Record{{"saved", file.string()}, {"status", status}};
}

void add_page_picture_call(CallTable& calls) { calls.add({"page_picture", "MoreMixin", Wrapper::safe, page_picture}); }

}  // namespace oz

// What signing reads besides the identity: the time-stamp services of the settings and an
// open document's bytes.
#include "document/mupdf/mu_pdf.h"
#include "shell/startup/settings.h"
#include "signing/sign_pdf.h"

namespace oz {

namespace fs = std::filesystem;

std::vector<std::string> tsa_urls() {
  Record urls = load_settings().value("tsa_urls", Record());
  if (!urls.is_array()) return default_tsa_urls();
  std::vector<std::string> list;
  for (const Record& url : urls)
    if (url.is_string()) list.push_back(url.get<std::string>());
  return list;
}

PdfInput signing_input(PdfModel& model, const std::optional<fs::path>& file) {
  // Written out again, a signed file's earlier signatures would no longer match their bytes.
  if (!model.dirty() && file) return *file;
  return model.bytes_keeping_protection();
}

std::array<double, 4> signature_box(const PageFrame& frame, Rect page_rect) {
  Rect user = frame.rect_page_to_user(page_rect);
  return {user.x0, user.y0, user.x1, user.y1};
}

}  // namespace oz

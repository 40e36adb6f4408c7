#include "ai/docprep/doc_prep.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <tuple>

#include "ai/docprep/page_text.h"
#include "ai/docprep/text_checks.h"
#include "ai/utf8.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_context.h"
#include "document/text/plain_text.h"
#include "document/text/unicode_text.h"
#include "shell/bridge/bridge.h"
#include "shell/startup/brand.h"
#include "tools/child_process.h"
#include "tools/ocr/tesseract_run.h"
#include "tools/finders.h"

namespace fs = std::filesystem;

namespace oz::ai {

namespace {

constexpr size_t kTextCacheLimit = 5000;

// Page index, hash and length of the page's raw text -> its AI text, none when garbled.
using TextKey = std::tuple<int, size_t, size_t>;
struct TextCache {
  std::mutex mu;
  std::map<TextKey, std::optional<std::string>> entries;
  long misses = 0;
};

// The document and its change serial, not the undo depth: an undo followed by another edit
// has the same depth as the first edit, but a new serial.
using OcrKey = std::tuple<const PdfModel*, uint64_t, int>;
struct OcrEntry {
  std::weak_ptr<PdfModel> model;  // an address reused by a later document must not hit
  std::string text;
};
struct OcrCache {
  std::mutex mu;
  std::map<OcrKey, OcrEntry> entries;
  long runs = 0;
};

TextCache& text_cache() {
  static TextCache cache;
  return cache;
}
OcrCache& ocr_cache() {
  static OcrCache cache;
  return cache;
}

std::string collapse_spaces(std::string_view text) {
  std::string out;
  bool in_run = false;
  for (char c : text) {
    bool blank = c == ' ' || c == '\t';
    if (blank && in_run) continue;
    in_run = blank;
    out += blank ? ' ' : c;
  }
  return u32_to_utf8(oz::trim(utf8_to_u32(out)));
}

std::string document_name(const Tab& tab, const PdfModel& model) {
  for (const auto& path : {tab.target, tab.source, model.path()})
    if (path && !path->filename().empty()) return path->filename().string();
  return "Document.pdf";
}


// The page's AI text, none for a garbled page.
std::optional<std::string> page_entry(pdf_page* page, int index) {
  std::string raw = page_plain_text(page);
  TextKey key{index, std::hash<std::string>{}(raw), raw.size()};
  TextCache& cache = text_cache();
  {
    std::lock_guard guard(cache.mu);
    auto hit = cache.entries.find(key);
    if (hit != cache.entries.end()) return hit->second;
  }
  std::optional<std::string> entry;
  if (!garbled_text(raw)) entry = collapse_spaces(page_text_for_ai(page, raw));
  std::lock_guard guard(cache.mu);
  ++cache.misses;
  cache.entries.emplace(key, entry);
  return entry;
}

double longer_side(const PdfModel& model, int index) {
  PagePtr page = model.page(index);
  fz_rect box = mu_call([&](fz_context* ctx) noexcept { return fz_bound_page(ctx, &page->super); });
  return std::max(box.x1 - box.x0, box.y1 - box.y0);
}

double zoom_for(const PdfModel& model, int index, double edge) {
  double side = longer_side(model, index);
  return side > 0 ? std::min(edge / side, kMaxPictureZoom) : 1.0;
}

void check_index(const PdfModel& model, int index) {
  if (index < 0 || index >= model.page_count()) throw ValueError("That page isn't in this document.");
}

// A private folder, removed with everything in it when the scope ends.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "ozocr-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Read the right way up; a page that reads as nonsense gives no words rather than wrong ones.
std::string run_tesseract(const fs::path& program, const std::string& png) {
  TempFolder folder;
  fs::path file = folder.path() / "page.png";
  write_file_atomic(file, png);
  TesseractRun run;
  try {
    run = read_upright(program, file, folder.path() / "page", "eng", false, kOcrSeconds);
  } catch (const ProgramStartError&) {
    return {};  // a run that fails gives what it printed: nothing
  }
  if (!run.ok() || run.quality.nonsense()) return {};
  return trimmed(fix_utf8(read_file(run.made)));
}

}  // namespace

PageTexts document_texts(Bridge& bridge) {
  // One page at a time under the lock, so other calls go on between pages; an edit or another
  // document meanwhile starts the reading over, and the last try holds the lock throughout.
  constexpr int kTries = 3;
  for (int attempt = 1;; ++attempt) {
    const bool whole = attempt == kTries;
    BridgeLock throughout = whole ? bridge.lock() : BridgeLock();
    TabPtr tab;
    std::shared_ptr<PdfModel> model;
    uint64_t serial = 0;
    int count = 0;
    {
      auto lock = bridge.lock();
      bridge.need_doc();
      tab = bridge.current_tab();
      model = tab->model;
      serial = model->change_serial();
      count = model->page_count();
      TextCache& cache = text_cache();
      std::lock_guard guard(cache.mu);
      if (cache.entries.size() > kTextCacheLimit) cache.entries.clear();
    }
    auto same = [&] { return tab->model == model && model->change_serial() == serial; };
    PageTexts out;
    std::set<int> garbled;
    bool changed = false;
    for (int i = 0; i < count && !changed; ++i) {
      auto lock = bridge.lock();
      if (!same()) {
        changed = true;
        break;
      }
      PagePtr page = model->page(i);
      std::optional<std::string> entry = page_entry(page.get(), i);
      if (!entry) garbled.insert(i);
      out.texts.push_back(entry.value_or(""));
    }
    auto lock = bridge.lock();
    if (changed || !same()) continue;
    tab->garbled_pages = std::move(garbled);
    out.name = document_name(*tab, *model);
    return out;
  }
}

std::string document_name(Bridge& bridge) {
  auto lock = bridge.lock();
  PdfModel& model = bridge.need_doc();
  return document_name(bridge.tab(), model);
}

std::set<int> picture_pages(Bridge& bridge, const std::vector<std::string>& texts) {
  auto lock = bridge.lock();
  PdfModel& model = bridge.need_doc();
  const std::set<int>& garbled = bridge.tab().garbled_pages;
  std::set<int> pictures;
  int count = std::min(model.page_count(), int(texts.size()));
  for (int i = 0; i < count; ++i) {
    if (utf8_length(texts[size_t(i)]) >= size_t(kPictureTextLimit)) continue;
    if (garbled.count(i) || page_draws_images(model.page(i).get())) pictures.insert(i);
  }
  return pictures;
}

std::string page_jpeg(Bridge& bridge, int index, double edge) {
  auto lock = bridge.lock();
  PdfModel& model = bridge.need_doc();
  check_index(model, index);
  return base64(model.render_jpeg(index, zoom_for(model, index, edge), kJpegQuality));
}

std::string ocr_page(Bridge& bridge, int index) {
  std::shared_ptr<PdfModel> model;
  std::string png;
  OcrKey key;
  {
    auto lock = bridge.lock();
    bridge.need_doc();
    model = bridge.tab().model;
    check_index(*model, index);
    key = {model.get(), model->change_serial(), index};
    OcrCache& cache = ocr_cache();
    std::lock_guard guard(cache.mu);
    auto hit = cache.entries.find(key);
    if (hit != cache.entries.end() && hit->second.model.lock() == model) return hit->second.text;
  }
  std::optional<fs::path> tesseract = find_tesseract();
  if (!tesseract)
    throw UserError("This document is a scan. To read it with this AI service, " + brand().name +
                    " needs the free Tesseract add-on (Pull text from a scan \u2192 Install) - or choose Claude, which "
                    "can read the page pictures itself.");
  {
    auto lock = bridge.lock();
    png = model->render_png(index, zoom_for(*model, index, kOcrEdge));
  }
  std::string text = run_tesseract(*tesseract, png);
  OcrCache& cache = ocr_cache();
  std::lock_guard guard(cache.mu);
  ++cache.runs;
  cache.entries[key] = {model, text};
  return text;
}

void clear_prep_caches() {
  {
    std::lock_guard guard(text_cache().mu);
    text_cache().entries.clear();
  }
  std::lock_guard guard(ocr_cache().mu);
  ocr_cache().entries.clear();
}

PrepCounters prep_counters() {
  PrepCounters counters;
  {
    std::lock_guard guard(text_cache().mu);
    counters.text_misses = text_cache().misses;
  }
  std::lock_guard guard(ocr_cache().mu);
  counters.ocr_runs = ocr_cache().runs;
  return counters;
}

}  // namespace oz::ai

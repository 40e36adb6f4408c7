// The open document made ready for an AI request: its page texts, the pages that are pictures
// of text, and those pages as JPEG pictures or as text read here with Tesseract. Each works on
// the document of the current (pinned) tab and reads it only under the bridge lock.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace oz {
class Bridge;
}

namespace oz::ai {

inline constexpr int kPictureTextLimit = 25;  // a page with less text than this may be a picture
inline constexpr double kMaxPictureZoom = 4;
inline constexpr int kJpegQuality = 80;
inline constexpr double kOcrEdge = 2400;  // pixels on the longer side of the page read here
inline constexpr double kOcrSeconds = 120;

struct PageTexts {
  std::vector<std::string> texts;  // one per page; empty for a page without text or a garbled one
  std::string name;                // the document's file name
};

// The page texts (cached by each page's raw text) and the document's name; sets the tab's
// garbled pages. ValueError without a document.
PageTexts document_texts(Bridge& bridge);

// The document's file name alone, as document_texts gives it. ValueError without a document.
std::string document_name(Bridge& bridge);

// The pages that are pictures of text: little text, and garbled or drawing an image.
std::set<int> picture_pages(Bridge& bridge, const std::vector<std::string>& texts);

// The page as a base64 JPEG, its longer side `edge` pixels (at most zoom 4).
std::string page_jpeg(Bridge& bridge, int index, double edge);

// The page's text as Tesseract reads it, cached per document state. UserError without
// Tesseract; ProgramTimeout past 120 seconds. The bridge lock is held only to render.
std::string ocr_page(Bridge& bridge, int index);

// Empties both caches (tests and benchmarks that need a cold start).
void clear_prep_caches();

// How many Tesseract runs and page-text misses there were (benchmarks and tests).
struct PrepCounters {
  long text_misses = 0;
  long ocr_runs = 0;
};
PrepCounters prep_counters();

}  // namespace oz::ai

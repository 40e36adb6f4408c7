// A PDF read page by page: pages with a text layer as they are, the others rendered at
// 300 dpi (resolution written into the picture, so a searchable page keeps its size) and
// read by Tesseract, several pages side by side.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"
#include "tools/tool_support.h"

namespace oz {

class ScannedPdf {
 public:
  ScannedPdf(const std::filesystem::path& pdf, std::filesystem::path tesseract, std::string language);

  // Both write the target or nothing; a page Tesseract can't read is a ToolError.
  void write_searchable(const std::filesystem::path& target, const Progress& progress);
  void write_text(const std::filesystem::path& target, const Progress& progress);

 private:
  struct Page {
    bool has_text = false;
    std::string text;                 // the text layer, trimmed
    std::filesystem::path picture;    // the rendered page Tesseract reads
    std::filesystem::path out_base;   // Tesseract's result without extension
    std::filesystem::path made;       // the result Tesseract made, upright
    bool unreadable = false;          // Tesseract read only nonsense
    int words = 0;                    // words Tesseract read, in either kind of result
  };

  std::vector<Page> read_pages(bool searchable, const Progress& progress);
  void run_tesseract_on(std::vector<Page>& pages, bool searchable);

  std::filesystem::path pdf_;
  std::filesystem::path tesseract_;
  std::string language_;
  DocPtr doc_;
  TempFolder temp_;
};

}  // namespace oz

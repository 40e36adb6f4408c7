/*
 * Turns a picker's kind into the filters its dialog offers, with all files as the answer for a
 * kind it doesn't know.
 */
#include "shell/files/file_filters.h"

#include <algorithm>

namespace oz {

std::vector<FileFilter> picker_filters(const std::string& kind, const std::vector<std::string>& openable) {
  const FileFilter pdf{"PDF files", {"*.pdf"}};
  const FileFilter all{"All files", {"*.*"}};
  if (kind == "pdf") return {pdf};
  if (kind == "image")
    return {{"Pictures", {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.bmp", "*.webp", "*.tif", "*.tiff"}}};
  if (kind == "doc") {
    std::vector<std::string> patterns;
    // The extensions must bring their own dot: ".docx" becomes "*.docx".
    for (const auto& ext : openable) patterns.push_back("*" + ext);
    patterns.push_back("*.pdf");
    // std::unique drops only neighbouring duplicates, so the sort must come first; otherwise a
    // ".pdf" among the openable kinds could show twice.
    std::sort(patterns.begin(), patterns.end());
    patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
    return {{"Documents and pictures", patterns}, pdf, all};
  }
  return {all};
}

}  // namespace oz

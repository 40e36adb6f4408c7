// PDF copies of other kinds of file, kept in a cache folder so an unchanged file opens
// again at once.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "base/record.h"
#include "base/child_work.h"

namespace oz {

extern const std::set<std::string> OFFICE;      // Word, Excel and PowerPoint kinds (21)
extern const std::set<std::string> TEXT;        // plain text
extern const std::set<std::string> CSV;         // comma- and tab-separated values
extern const std::set<std::string> MUPDF;       // e-books, XPS and SVG
extern const std::set<std::string> WORDS_ONLY;  // Office files whose words we read ourselves
extern const std::set<std::string> OPENABLE;    // every extension that opens through a copy (43)

constexpr int KEEP_DAYS = 3;

struct PdfCopyInfo {
  std::filesystem::path pdf;
  std::string kind;
  std::string via;
  bool text_only = false;
  // what the copy leaves out or why it shows the words only ("Only the first 75 pictures were
  // taken.", "This shows the words only - ..."), or ""
  std::string note;

  Record record() const;  // {pdf, kind, via, text_only}, and note when there is one
};

// The extension, lower-cased, is in OPENABLE. Never fails.
bool can_open(const std::filesystem::path& path);

// "Word document", "spreadsheet", "presentation", "picture", "e-book", "drawing" or "text file".
std::string kind_label(const std::filesystem::path& path);

// The copy of src in cache_dir, made now or taken from the cache. A words-only copy made
// because LibreOffice ran out of time is not kept as the file's copy: the next open tries
// LibreOffice again. Throws UserError, and Stopped when the stop request watched is made.
// `libreoffice_seconds` is LibreOffice's time limit; `limits` bound every other reading, past
// them the copy fails with a sentence.
PdfCopyInfo to_pdf(const std::filesystem::path& src, const std::filesystem::path& cache_dir,
                   double libreoffice_seconds = 180, const ChildLimits& limits = {});

// Conversion trouble that is not the person's concern goes to the log; never fails.
void tools_log(const std::string& message);

}  // namespace oz

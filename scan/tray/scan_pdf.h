// The tray written as one PDF: each picture turned as the tray shows it, optionally cleaned,
// reduced and embedded as its JPEG bytes on A4, Letter or a page of its own size.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/record.h"
#include "scan/tray/session.h"

namespace oz::scan {

inline constexpr const char* NO_PAGES = "Scan or photograph at least one page first.";
inline constexpr const char* FOLDER_GONE = "That folder doesn't exist any more - choose another.";

// "Scan 2026-12-16 09.05.pdf" for that local time.
std::string scan_pdf_name(std::time_t when);

struct PageJpeg {
  std::string bytes;
  int w = 0, h = 0;
};

// One page's picture as it goes into the PDF.
PageJpeg page_jpeg(const PageCopy& page, bool clean);

// The PDF bytes of pages already encoded, each placed on `paper` as the tray's PDF places it.
std::string jpegs_to_pdf(const std::vector<PageJpeg>& jpegs, const std::string& paper, bool cleaned);

// Writes the pages with the options {clean, paper, folder} (each may be absent) to a new
// file in the folder, never replacing one; answers {path, name, folder, pages, status}.
Record make_scan_pdf(const std::vector<PageCopy>& pages, const Record& options);

}  // namespace oz::scan

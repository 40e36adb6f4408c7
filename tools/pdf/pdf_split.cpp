/*
 * Takes pages out of PDFs, either each page into its own file or a typed selection into one. Both
 * ways build a new document by appending the pages first and then carrying over the bookmarks and
 * links that lead to them. pdf_split chooses between the two by the exact mode text and returns
 * the files written. split_task sits in front of it: it settles the mode, gives each PDF a folder
 * or checks the typed ranges against all PDFs, and then calls pdf_split.
 */
#include "tools/pdf/pdf_split.h"

#include <cstdio>

#include "base/errors.h"
#include "base/text.h"
#include "document/mupdf/mu_pdf.h"
#include "tools/out_path.h"
#include "tools/pdf/background_saves.h"
#include "tools/pdf/page_navigation.h"
#include "tools/pdf/page_ranges.h"
#include "tools/pdf/pdf_merge.h"
#include "tools/pdf/tool_pdf.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// pdf_split compares the mode with this whole text, so split_task sets it after matching only the
// beginning of the label.
constexpr const char* kEveryPage = "Every page to its own file";

// Works on a copy, so the caller's options keep their own outdir; options that are not an object
// become one first.
Record with_outdir(const Record& options, const fs::path& folder) {
  Record changed = options.is_object() ? options : Record::object();
  changed["outdir"] = folder.string();
  return changed;
}

// A "<stem>_pages" folder that no other PDF's pages went into.
fs::path free_pages_folder(const fs::path& pdf, const fs::path& parent) {
  fs::path folder = out_path(pdf, with_outdir(Record::object(), parent), "_pages", "");
  fs::create_directories(folder);
  return folder;
}

// The bookmarks and links that lead to the pages taken out.
void carry_navigation(pdf_document* dst, pdf_document* src, const std::vector<int>& pages,
                      const OutlineReach* reach = nullptr) {
  // The pages must already be in dst, starting at index 0, since their new page objects are what
  // the links are pointed at. finish comes last because it writes the named destinations that
  // carry has gathered.
  NavigationCarrier navigation(dst);
  navigation.carry(src, pages, 0, "", "", reach);
  navigation.finish();
}

// Padding to three digits keeps the files in page order when sorted by name: 7 gives "_p007". From
// 1000 on the number just grows longer.
std::string page_suffix(int number) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "_p%03d", number);
  return buf;
}

Paths split_every_page(const fs::path& file, const Record& options, const Progress& progress) {
  std::string outdir = text_option(options, "outdir");
  // Without an outdir the pages get a new folder beside the PDF. A given outdir is used directly,
  // with no subfolder for each PDF; split_task passes a folder it has already made.
  fs::path folder = outdir.empty() ? free_pages_folder(file, file.parent_path()) : fs::path(outdir);
  fs::create_directories(folder);
  Record into = with_outdir(options, folder);
  DocPtr src = open_tool_pdf(file);
  int count = page_count(src.get());
  // Built once before the loop, so the outline isn't walked in full again for each page. It keeps
  // a pointer to src, which therefore has to outlive it.
  OutlineReach reach(src.get());
  Paths written;
  BackgroundSaves saves;
  for (int i = 0; i < count; ++i) {
    // This document is dropped at the end of each turn, so the background save is handed finished
    // bytes and not the document.
    DocPtr one = new_pdf();
    append_pages(one.get(), src.get(), {i});
    carry_navigation(one.get(), src.get(), {i}, &reach);
    fs::path target = out_path(file, into, page_suffix(i + 1), ".pdf");
    // Laid out as it is: the saving threads' rewrite drops unused objects and compresses.
    saves.save(target, write_pdf_bytes(one.get(), pdf_default_write_options), 1);
    written.push_back(target);
  }
  // Comes before the message and the return, so that the pages are not reported as done while
  // saves are still running.
  saves.finish();
  progress(file.filename().string() + ": " + counted(count, "page") + " -> " + folder.string());
  return written;
}

fs::path split_chosen(const fs::path& file, const Record& options, const Progress& progress) {
  DocPtr src = open_tool_pdf(file);
  // Order and repeats are kept: "3,1,3" gives indexes 2, 0, 2 and an extract of three pages.
  std::vector<int> pages = parse_ranges(text_option(options, "ranges"), page_count(src.get()));
  if (pages.empty()) throw ToolError("Enter the pages to extract, e.g.  1-3, 7, 10-");
  DocPtr extract = new_pdf();
  append_pages(extract.get(), src.get(), pages);
  carry_navigation(extract.get(), src.get(), pages);
  fs::path target = out_path(file, options, "_extract", ".pdf");
  save_tool_pdf(extract.get(), target, int(pages.size()));
  progress(file.filename().string() + ": " + std::to_string(pages.size()) + " page(s) -> " +
           target.filename().string());
  return target;
}

// The task's sentence when the typed pages don't fit this PDF.
void check_ranges(const fs::path& file, const std::string& ranges) {
  // Opened outside the try, so a PDF that can't be opened reports its own error and not the one
  // about page numbers.
  DocPtr doc = open_tool_pdf(file);
  int count = page_count(doc.get());
  try {
    // An empty list falls through to the same message as a range that parse_ranges refuses.
    if (!parse_ranges(ranges, count).empty()) return;
  } catch (const ToolError&) {
  }
  throw ToolError(file.filename().string() + " has " + std::to_string(count) + " page" + (count == 1 ? "" : "s") +
                  " - check the page numbers (for example 1-3, 7).");
}

}  // namespace

Paths pdf_split(const Paths& files, const Record& options, const Progress& progress) {
  // Any other mode text, or none, means chosen pages.
  bool every = text_option(options, "mode") == kEveryPage;
  Paths written;
  for (const fs::path& file : pdf_files(files)) {
    if (every) {
      Paths pages = split_every_page(file, options, progress);
      written.insert(written.end(), pages.begin(), pages.end());
    } else {
      written.push_back(split_chosen(file, options, progress));
    }
  }
  return written;
}

Paths split_task(const Paths& files, const Record& options, const Progress& progress) {
  Paths pdfs = pdf_files(files);
  Paths written;
  if (text_option(options, "mode").rfind("Every", 0) == 0) {
    Record every = options.is_object() ? options : Record::object();
    every["mode"] = kEveryPage;
    for (const fs::path& file : pdfs) {
      std::string outdir = text_option(options, "outdir");
      // Each PDF gets a folder of its own, even inside a chosen outdir, so pages of different PDFs
      // don't mix.
      fs::path folder = free_pages_folder(file, outdir.empty() ? file.parent_path() : fs::path(outdir));
      pdf_split({file}, with_outdir(every, folder), progress);
      // The result lists the folder instead of the page files, whose paths from pdf_split are
      // dropped.
      written.push_back(folder);
    }
    return written;
  }
  std::string ranges = trimmed(text_option(options, "ranges"));
  if (ranges.empty()) throw ToolError("Type which pages to save, for example 1-3, 7.");
  // All PDFs are checked before the first is split: if the third has too few pages, nothing is
  // written for the first two either.
  for (const fs::path& file : pdfs) check_ranges(file, ranges);
  Record chosen = options.is_object() ? options : Record::object();
  chosen["mode"] = "Chosen pages";
  // The trimmed text that was just checked is what pdf_split parses again for each file.
  chosen["ranges"] = ranges;
  return pdf_split(pdfs, chosen, progress);
}

}  // namespace oz

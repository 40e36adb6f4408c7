/*
 * Draws text over the pages of PDFs, either one slanted watermark or a label with the page's
 * number, and saves each result under a new suffix. Both tools follow the same path for each PDF:
 * open it, make one font and one resources object for the whole document, build a short string of
 * PDF operators for each page, lay it on with overlay_pdf, then save with the page count as a
 * check. Positions are in points from the lower left corner of the page as shown.
 */
#include "tools/pdf/pdf_stamp.h"

#include <cmath>

#include "base/text.h"
#include "tools/out_path.h"
#include "tools/pdf/overlay.h"
#include "tools/pdf/tool_pdf.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// The search goes on behind the inserted text, so a replacement that itself contains `from` isn't
// replaced again. `from` must not be empty: it would match everywhere and the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Text on a baseline starting at (x, y), turned `degrees` counter-clockwise, grey.
std::string text_operators(const OverlayFont& font, const std::string& text, double size, double x, double y,
                           double degrees, double grey) {
  // The six numbers before Tm are c, s, -s, c, x, y: a turn followed by a move, which at 0 degrees
  // is 1 0 0 1 x y. /GS and /F are resource names, so these operators only work together with the
  // object from overlay_resources.
  double angle = degrees * M_PI / 180.0, c = std::cos(angle), s = std::sin(angle);
  std::string g = pdf_number(grey);
  return "/GS gs " + g + " " + g + " " + g + " rg BT /F " + pdf_number(size) + " Tf " + pdf_number(c) + " " +
         pdf_number(s) + " " + pdf_number(-s) + " " + pdf_number(c) + " " + pdf_number(x) + " " + pdf_number(y) +
         " Tm " + font.operand(text) + " Tj ET";
}

}  // namespace

std::string page_label(const std::string& format, int n, int total) {
  std::string label = format;
  // The number put in for {n} is free of braces, so it can't disturb the second pass:
  // "{n}/{total}" for page 3 of 12 becomes "3/12".
  replace_all(label, "{n}", std::to_string(n));
  replace_all(label, "{total}", std::to_string(total));
  return label;
}

Paths pdf_watermark(const Paths& files, const Record& options, const Progress& progress) {
  std::string typed = text_option(options, "text");
  std::string text = typed.empty() ? "DRAFT" : trimmed(typed);
  double size = number_option(options, "size", 60);
  double opacity = number_option(options, "opacity", 0.15);
  Paths written;
  for (const fs::path& file : pdf_files(files)) {
    DocPtr doc = open_tool_pdf(file);
    // With only blanks typed the drawing is skipped, but the copy is still written and reported.
    if (!text.empty()) {
      OverlayFont font(doc.get(), "hebo", text);
      ObjPtr resources = overlay_resources(doc.get(), font, opacity);
      double width = font.width(text, size);
      // The sine and cosine of 45 degrees are equal, so half the text's length reaches equally far
      // across and down. Text 200 wide on a 600 by 800 page starts about 70.7 before the middle
      // both ways, at (229.3, 329.3).
      double c = std::sqrt(0.5);
      for (int i = 0, n = page_count(doc.get()); i < n; ++i) {
        ShownSize shown = shown_size(doc.get(), i);
        // Centred on the page's middle along the turned baseline.
        double x = shown.width / 2 - c * width / 2, y = shown.height / 2 - c * width / 2;
        overlay_pdf(doc.get(), i, text_operators(font, text, size, x, y, 45, 0.5), resources.get());
      }
    }
    fs::path target = out_path(file, options, "_watermarked", ".pdf");
    save_tool_pdf(doc.get(), target, page_count(doc.get()));
    written.push_back(target);
    progress(file.filename().string() + " -> " + target.filename().string());
  }
  return written;
}

Paths pdf_page_numbers(const Paths& files, const Record& options, const Progress& progress) {
  std::string format = text_option(options, "format", "Page {n} of {total}");
  std::string position = text_option(options, "position", "Bottom centre");
  double size = number_option(options, "size", 10);
  bool top = position.rfind("Top", 0) == 0;
  Paths written;
  for (const fs::path& file : pdf_files(files)) {
    DocPtr doc = open_tool_pdf(file);
    int total = page_count(doc.get());
    // One font serves all pages, so it is made from a sample label: 0 and 123456789 give it all
    // ten digits when the format has both placeholders.
    OverlayFont font(doc.get(), "helv", page_label(format, 0, 123456789));
    ObjPtr resources = overlay_resources(doc.get(), font, 1.0);
    for (int i = 0; i < total; ++i) {
      std::string label = page_label(format, i + 1, total);
      ShownSize shown = shown_size(doc.get(), i);
      double width = font.width(label, size);
      double y = top ? shown.height - 30 : 20;
      // A position with neither ending is centred. On a page 595 wide, a label 80 wide starts at
      // 36, 479 or 257.5 for left, right and centre.
      double x = position.ends_with("left") ? 36 : position.ends_with("right") ? shown.width - 36 - width
                                                                                 : shown.width / 2 - width / 2;
      overlay_pdf(doc.get(), i, text_operators(font, label, size, x, y, 0, 0), resources.get());
    }
    fs::path target = out_path(file, options, "_numbered", ".pdf");
    save_tool_pdf(doc.get(), target, total);
    written.push_back(target);
    progress(file.filename().string() + ": " + counted(total, "page") + " numbered -> " +
             target.filename().string());
  }
  return written;
}

}  // namespace oz

// Test PDFs made by the producers people use (LibreOffice Calc, pdfTeX) from sources written
// here, each made once per machine and kept in the fixture cache (tests/support/fixture_cache.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "document/mupdf/page_frame.h"

namespace oz::test {

struct SheetCell {
  std::string text;
  double amount = 0;  // printed as an amount (#,##0.00) when is_amount
  bool is_amount = false;
  int span = 1;  // columns a merged cell covers
};

// How one column prints its amounts: a Calc format code in the notation of its locale, such
// as "£#,##0.00;(£#,##0.00)" for "en-GB" or "#.##0,00 €" for "de-DE"; and its width.
struct SheetColumn {
  std::string format;  // empty: the plain #,##0.00
  std::string locale;
  double width_cm = 0;  // 0: Calc's default
  bool wrap = false;    // long text wraps over several lines in the column's width
  bool right = false;   // text set right, as dates often are
};

struct Sheet {
  std::string name;
  std::vector<std::vector<SheetCell>> rows;
  bool borders = true;
  size_t first_bordered_row = 0;  // rows above it print without borders
  bool banded = false;            // every other row on a grey background (with borders off)
  std::vector<SheetColumn> columns = {};
  size_t heading_rows = 0;  // rows printed again at the top of every page
  size_t heading_from = 0;  // the first of them
  bool top = false;         // every cell's text at the top of its row (else Calc's bottom)
};

using CsvRows = std::vector<std::vector<std::string>>;

// The sheet printed to PDF by LibreOffice Calc, from a flat ODS file.
std::filesystem::path calc_pdf(const Sheet& sheet);
// The same sheet as LibreOffice's own CSV, parsed.
CsvRows calc_csv(const Sheet& sheet);

// Many sheets at once: one LibreOffice run for those not made before.
std::vector<std::filesystem::path> calc_pdfs(const std::vector<Sheet>& sheets);
std::vector<CsvRows> calc_csvs(const std::vector<Sheet>& sheets);

// The HTML page opened in LibreOffice Writer and printed to PDF.
std::filesystem::path writer_pdf(const std::string& html);

// A LaTeX document of these pages (each a body between \begin{document} and \end{document},
// pages separated by \newpage), compiled with pdflatex; the preamble's lines go before
// \begin{document} (hyperref for forms).
std::filesystem::path pdflatex_pdf(const std::vector<std::string>& pages, const std::string& preamble = "");

// A whole LaTeX source compiled twice (for its contents) by pdflatex or lualatex.
std::filesystem::path tex_pdf(const std::string& source, const std::string& engine = "pdflatex");

// The words Poppler's pdftotext -bbox-layout reads on each page.
struct PopplerWord {
  Rect box;
  std::string text;
};
std::vector<std::vector<PopplerWord>> poppler_words(const std::filesystem::path& pdf);

}  // namespace oz::test

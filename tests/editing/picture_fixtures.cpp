/*
 * Builds test PDFs with pdfTeX and pulls pictures back out with Poppler, so that tests compare
 * against tools other than the editor. Pictures must be written into the folder before the TeX
 * run, which reads them by bare name.
 */
#include "tests/editing/picture_fixtures.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "tests/editing/edit_fixture.h"
#include "tests/editing/stamp_fixtures.h"
#include "tools/child_process.h"

namespace oz::test {

namespace fs = std::filesystem;

vips::VImage halves_picture(int w, int h) {
  // An odd width gives the spare column to blue: 5 becomes 2 red and 3 blue.
  return plain_picture(w / 2, h, {255, 0, 0}).join(plain_picture(w - w / 2, h, {0, 0, 255}), VIPS_DIRECTION_HORIZONTAL);
}

std::string pdftex_pictures(const fs::path& dir, const std::string& body, int w, int h) {
  std::string source = "\\documentclass{article}\n\\usepackage{graphicx}\n"
                       "\\usepackage[paperwidth=" + std::to_string(w) + "bp,paperheight=" + std::to_string(h) +
                       "bp,margin=0pt]{geometry}\n\\pagestyle{empty}\\setlength{\\parindent}{0pt}\n"
                       "\\setlength{\\topskip}{0pt}\\setlength{\\parskip}{0pt}\n\\begin{document}\n" +
                       body + "\n\\end{document}\n";
  write_bytes(dir / "doc.tex", source);
  auto result = run_program({"/usr/bin/pdflatex", "-interaction=batchmode", "-no-shell-escape", "doc.tex"}, 120,
                            child_environment(), dir);
  // A failed run is recorded with TeX's log, but the function still goes on to read the PDF.
  EXPECT_EQ(result.exit_code, 0) << read_file(dir / "doc.log");
  return read_file(dir / "doc.pdf");
}

std::string pdfimages_first(const fs::path& pdf, int page, const fs::path& work) {
  fs::path prefix = work / ("img" + std::to_string(page));
  checker_output({"pdfimages", "-j", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string(), prefix.string()});
  fs::path jpg = prefix.string() + "-000.jpg";
  // Pictures not stored as JPEG get another extension from pdfimages, so they answer an empty
  // string.
  return fs::exists(jpg) ? read_file(jpg) : "";
}

}  // namespace oz::test

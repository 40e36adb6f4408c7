/*
 * Makes PDFs that look like scans, reads the text layer of PDFs back, and builds lines of words
 * with made-up positions. The pages are written as PostScript and turned into pictures by
 * Ghostscript, so the result has no text of its own; pdftotext then gives tests an independent
 * view of what text a PDF holds. The programs run from fixed paths, and one that fails becomes an
 * exception with its own message. Nothing is kept between calls.
 */
#include "tests/scan/scan_fixtures.h"

#include <cstring>
#include <regex>
#include <stdexcept>

#include "base/files.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"

namespace oz::test {

namespace {

// Brackets and backslashes would end or change a PostScript string, so each gets a backslash: a(b
// becomes (a\(b).
std::string ps_string(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// The ampersand comes last, so that "&amp;lt;" ends as the text "&lt;" and not as "<".
std::string unescape_xml(std::string s) {
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
                                                          {"&amp;", "&"}};
  for (auto [from, to] : entities)
    for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
  return s;
}

}  // namespace

std::string image_only_pdf(const std::vector<std::vector<std::string>>& pages, int dpi, double size, int turn,
                           const std::string& font) {
  // The A4 page's content turned clockwise; a quarter turn lies on a landscape sheet.
  bool quarter = turn == 90 || turn == 270;
  // For 90 degrees a point (x, y) lands at (595 - x) up and y across: a line starting at (72, 742)
  // starts at (742, 523) on the landscape sheet.
  std::string place = turn == 90 ? "0 595 translate -90 rotate\n"
                      : turn == 180 ? "595 842 translate 180 rotate\n"
                      : turn == 270 ? "842 0 translate 90 rotate\n"
                                    : "";
  std::string ps = "%!PS\n/" + font + " findfont " + std::to_string(size) + " scalefont setfont\n";
  for (const auto& lines : pages) {
    // Repeated for each page because showpage resets the coordinates; the font stays set.
    ps += place;
    // The first baseline is 100 points below the top, at 742. With size 12 the next is 19.2 lower,
    // at 722.8.
    double y = 842 - 100;
    for (const auto& line : lines) {
      ps += "72 " + std::to_string(y) + " moveto " + ps_string(line) + " show\n";
      y -= 1.6 * size;
    }
    ps += "showpage\n";
  }
  TempDir dir("gs");
  write_bytes(dir / "in.ps", ps);
  std::vector<std::string> argv = {"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfimage24",
                                   "-r" + std::to_string(dpi), "-dFIXEDMEDIA"};
  if (quarter) {
    argv.insert(argv.end(), {"-dDEVICEWIDTHPOINTS=842", "-dDEVICEHEIGHTPOINTS=595"});
  } else {
    argv.push_back("-sPAPERSIZE=a4");
  }
  argv.insert(argv.end(), {"-sOutputFile=" + (dir / "out.pdf").string(), (dir / "in.ps").string()});
  auto result = run_program(argv, 120);
  if (result.exit_code != 0) throw std::runtime_error("gs failed: " + result.err);
  return read_file(dir / "out.pdf");
}

std::vector<BoxWord> poppler_words(const std::filesystem::path& pdf, int page) {
  auto result = run_program({"/usr/bin/pdftotext", "-bbox", "-cropbox", "-f", std::to_string(page), "-l", std::to_string(page),
                             pdf.string(), "-"},
                            60);
  if (result.exit_code != 0) throw std::runtime_error("pdftotext failed: " + result.err);
  // Groups 1 to 4 are the box and group 5 the word. The raw string needs its own delimiter because
  // the pattern contains a bracket followed by a quote.
  std::regex word(R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  std::vector<BoxWord> words;
  for (std::sregex_iterator it(result.out.begin(), result.out.end(), word), end; it != end; ++it) {
    const auto& m = *it;
    words.push_back({unescape_xml(m[5]), std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  return words;
}

std::string poppler_text(const std::filesystem::path& pdf, int page) {
  auto result = run_program(
      {"/usr/bin/pdftotext", "-cropbox", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string(), "-"}, 60);
  if (result.exit_code != 0) throw std::runtime_error("pdftotext failed: " + result.err);
  return result.out;
}

scanwords::EngineLine line_at(const std::vector<std::string>& words, double y) {
  scanwords::EngineLine line;
  double x = 0.1;
  for (const auto& w : words) {
    double width = 0.02 * double(w.size());
    line.push_back({w, {{x, y}, {x + width, y}, {x, y + 0.03}}});
    x += width + 0.02;
  }
  return line;
}

}  // namespace oz::test

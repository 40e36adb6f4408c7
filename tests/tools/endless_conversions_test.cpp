// Small files that MuPDF would lay out or draw for hours or until memory runs out: the copy
// fails with a sentence within its limits and the app carries on.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "base/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/convert_fixtures.h"
#include "tools/convert/convert.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

std::string copies_of(const std::string& piece, size_t times) {
  std::string all;
  for (size_t i = 0; i < times; ++i) all += piece;
  return all;
}

// One chapter listed `times` over in the spine.
void write_long_spine_epub(const fs::path& file, size_t times) {
  test::write_zip(file, {{"mimetype", "application/epub+zip"},
                         {"META-INF/container.xml",
                          R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
                          R"(<rootfiles><rootfile full-path="content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)"},
                         {"content.opf",
                          R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id">)"
                          R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>T</dc:title><dc:identifier id="id">t</dc:identifier></metadata>)"
                          R"(<manifest><item id="c1" href="c.xhtml" media-type="application/xhtml+xml"/></manifest><spine>)" +
                              copies_of(R"(<itemref idref="c1"/>)", times) + "</spine></package>"},
                         {"c.xhtml", "<html><body>" + copies_of("<p>A chapter read over and over.</p>", 40) + "</body></html>"}});
}

// Each level draws the one below it twice: 2^levels rectangles from a few kilobytes.
void write_use_bomb_svg(const fs::path& file, int levels) {
  std::string defs = R"(<rect id="l0" width="1" height="1"/>)";
  for (int i = 1; i <= levels; ++i)
    defs += "<g id=\"l" + std::to_string(i) + "\"><use xlink:href=\"#l" + std::to_string(i - 1) +
            "\"/><use xlink:href=\"#l" + std::to_string(i - 1) + "\" x=\"1\"/></g>";
  test::write_bytes(file, R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100"><defs>)" +
                              defs + "</defs><use xlink:href=\"#l" + std::to_string(levels) + "\"/></svg>");
}

void write_deep_void_epub(const fs::path& file, size_t depth) {
  test::write_epub(file, copies_of("<wbr>", depth) + "Deep." + copies_of("</wbr>", depth));
}

TEST(EndlessConversions, EndWithASentenceWithinTheLimits) {
  test::TempDir dir;
  const ChildLimits limits{3, size_t(1) << 30};
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
  };
  const Case cases[] = {
      {"spine.epub", [](const fs::path& f) { write_long_spine_epub(f, 100'000); }},
      {"use.svg", [](const fs::path& f) { write_use_bomb_svg(f, 35); }},
      {"wbr.epub", [](const fs::path& f) { write_deep_void_epub(f, 100'000); }},
      {"cell.csv", [](const fs::path& f) { test::write_bytes(f, "a,b\n\"" + std::string(20 << 20, 'x') + "\",1\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write(dir / c.name);
    const std::string name = c.name;
    const std::set<std::string> sentences = {name + " took too long to open - it may be damaged.",
                                             name + " couldn't be read - it may be damaged."};
    try {
      to_pdf(dir / c.name, dir / "opened", 180, limits);
      ADD_FAILURE() << "opened";
    } catch (const UserError& e) {
      EXPECT_TRUE(sentences.count(e.what())) << e.what();
    }
  }
  // and the next file opens as ever
  test::write_epub(dir / "fine.epub", "A fine book.");
  EXPECT_NE(test::pdf_words(to_pdf(dir / "fine.epub", dir / "opened").pdf).find("A fine book."),
            std::string::npos);
}

}  // namespace
}  // namespace oz

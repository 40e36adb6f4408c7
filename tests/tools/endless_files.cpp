/*
 * Builds small EPUB, SVG and CSV inputs whose layout or drawing costs far more than their size
 * suggests. Both EPUB writers compose a package document and one chapter, then pass them to a
 * shared zip step that writes the file and throws if it can't. The SVG and CSV makers only return
 * text, which the caller has to write. The size argument of each function sets how heavy the work
 * becomes.
 */
#include "tests/tools/endless_files.h"

#include <zip.h>

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace oz::test {

namespace {

std::string copies_of(const std::string& piece, size_t times) {
  std::string all;
  all.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) all += piece;
  return all;
}

// The mimetype first and stored, as EPUB readers look for it.
void write_epub_parts(const std::filesystem::path& file, const std::string& opf, const std::string& chapter) {
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("can't write " + file.string());
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml",
       R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
       R"(<rootfiles><rootfile full-path="content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)"},
      {"content.opf", opf},
      {"c.xhtml", chapter}};
  for (const auto& [name, text] : parts) {
    // The 1 below hands this copy to libzip, which frees it itself. It must therefore come from
    // malloc and must not be freed here.
    void* copy = std::malloc(text.size());
    std::memcpy(copy, text.data(), text.size());
    zip_source_t* source = zip_source_buffer(zip, copy, text.size(), 1);
    zip_int64_t at = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    // The other parts keep libzip's default compression, which shrinks thousands of repeated tags
    // to very little.
    if (name == "mimetype") zip_set_file_compression(zip, zip_uint64_t(at), ZIP_CM_STORE, 0);
  }
  // libzip writes the archive only on closing, so a full disk or an unwritable folder shows up
  // here.
  if (zip_close(zip) != 0) throw std::runtime_error("can't write " + file.string());
}

std::string opf_with_spine(const std::string& itemrefs) {
  return R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id">)"
         R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>T</dc:title><dc:identifier id="id">t</dc:identifier></metadata>)"
         R"(<manifest><item id="c1" href="c.xhtml" media-type="application/xhtml+xml"/></manifest><spine>)" +
         itemrefs + "</spine></package>";
}

}  // namespace

// The chapter is stored once but read again for each spine entry: 100,000 entries of 40 paragraphs
// come to 4 million paragraphs to lay out.
void write_long_spine_epub(const std::filesystem::path& file, size_t times) {
  write_epub_parts(file, opf_with_spine(copies_of(R"(<itemref idref="c1"/>)", times)),
                   "<html><body>" + copies_of("<p>A chapter read over and over.</p>", 40) + "</body></html>");
}

void write_deep_void_epub(const std::filesystem::path& file, size_t depth) {
  write_epub_parts(file, opf_with_spine(R"(<itemref idref="c1"/>)"),
                   "<html><body>" + copies_of("<wbr>", depth) + "Deep." + copies_of("</wbr>", depth) + "</body></html>");
}

// Each level adds one short group but doubles the drawing. With 2 levels, l2 draws l1 twice and
// each l1 draws l0 twice, so 4 rectangles; 35 levels give 2^35, about 34 billion. With 0 levels
// the single rectangle is drawn once.
std::string use_bomb_svg(int levels) {
  std::string defs = R"(<rect id="l0" width="1" height="1"/>)";
  for (int i = 1; i <= levels; ++i) {
    std::string below = "#l" + std::to_string(i - 1);
    defs += "<g id=\"l" + std::to_string(i) + "\"><use xlink:href=\"" + below + "\"/><use xlink:href=\"" + below +
            "\" x=\"1\"/></g>";
  }
  return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100"><defs>)" +
         defs + "</defs><use xlink:href=\"#l" + std::to_string(levels) + "\"/></svg>";
}

// The quotes hold the letters together as one cell beside the 1, under the heading row.
std::string long_cell_csv(size_t bytes) { return "a,b\n\"" + std::string(bytes, 'x') + "\",1\n"; }

}  // namespace oz::test

// Drawings and e-books nested far deeper than any real one: refused with a sentence before
// MuPDF's recursion could use up the stack, while real depths still open.
#include <gtest/gtest.h>

#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "base/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/convert_fixtures.h"
#include "tools/convert/convert.h"
#include "tools/convert/markup_depth.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

std::string repeated(const std::string& piece, size_t times) {
  std::string all;
  all.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) all += piece;
  return all;
}

std::string nested(const std::string& name, size_t depth, const std::string& inside) {
  return repeated("<" + name + ">", depth) + inside + repeated("</" + name + ">", depth);
}

void write_svg(const fs::path& file, size_t depth) {
  test::write_bytes(file, R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)" +
                              nested("g", depth, R"(<rect width="10" height="10"/>)") + "</svg>");
}

void write_fb2(const fs::path& file, size_t depth) {
  test::write_bytes(file, R"(<?xml version="1.0" encoding="UTF-8"?>)"
                          R"(<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0"><body>)" +
                              nested("section", depth, "<p>Deep.</p>") + "</body></FictionBook>");
}

void write_deep_epub(const fs::path& file, size_t depth) { test::write_epub(file, nested("div", depth, "Deep.")); }

struct Kind {
  const char* name;
  void (*write)(const fs::path&, size_t);
};

const Kind kKinds[] = {{"deep.svg", write_svg}, {"deep.fb2", write_fb2}, {"deep.epub", write_deep_epub}};

TEST(DeepMarkup, FilesNestedFarTooDeepAreRefusedAsDamaged) {
  test::TempDir dir;
  for (const Kind& kind : kKinds)
    for (size_t depth : {size_t(50'000), size_t(1'000'000)}) {
      kind.write(dir / kind.name, depth);
      try {
        to_pdf(dir / kind.name, dir / "opened");
        ADD_FAILURE() << kind.name << " " << depth << " opened";
      } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), std::string(kind.name) + " couldn't be read - it may be damaged.");
      }
    }
}

void write_epub_chapter(const fs::path& file, const std::string& chapter_name, const std::string& chapter) {
  test::write_zip(file, {{"mimetype", "application/epub+zip"},
                         {"META-INF/container.xml",
                          R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
                          R"(<rootfiles><rootfile full-path="content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)"},
                         {"content.opf",
                          R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id">)"
                          R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>T</dc:title><dc:identifier id="id">t</dc:identifier></metadata>)"
                          R"(<manifest><item id="c1" href=")" + chapter_name + R"(" media-type="application/xhtml+xml"/></manifest>)"
                          R"(<spine><itemref idref="c1"/></spine></package>)"},
                         {chapter_name, chapter}});
}

// Nests the depth count doesn't see as nesting (names HTML calls empty used as containers, a
// chapter under a name it doesn't read, an SVG with a document type of its own): MuPDF
// lays them out on a stack deep enough, and the app lives to say what came of it.
TEST(DeepMarkup, NestsTheCountMissesNeverEndTheApp) {
  test::TempDir dir;
  const size_t depth = 5'000;  // five times the count's limit; MuPDF styles each level over all above it
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
  };
  const Case cases[] = {
      {"void.epub", [&](const fs::path& f) { write_epub_chapter(f, "c.xhtml", "<html><body>" + nested("wbr", depth, "x") + "</body></html>"); }},
      {"named.epub", [&](const fs::path& f) { write_epub_chapter(f, "c1.xht", "<html><body>" + nested("div", depth, "x") + "</body></html>"); }},
      {"doctype.svg", [&](const fs::path& f) {
         test::write_bytes(f, R"(<!DOCTYPE svg [>]><svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)" +
                                  nested("g", depth, "<rect width='1' height='1'/>") + "</svg>");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write(dir / c.name);
    try {
      to_pdf(dir / c.name, dir / "opened");
    } catch (const UserError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(c.name) + " couldn't be read - it may be damaged.");
    }
  }
}

void put_be(std::string& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += char((value >> shift) & 0xFF);
}

// A PalmDOC book (no compression): the database header, its record list, the text's header,
// then the markup in records of 4 KB.
std::string palm_book(const std::string& html) {
  constexpr size_t kRecord = 4096;
  std::vector<std::string> records(1);
  for (size_t at = 0; at < html.size(); at += kRecord) records.push_back(html.substr(at, kRecord));
  put_be(records[0], 1, 2);  // not compressed
  put_be(records[0], 0, 2);
  put_be(records[0], uint32_t(html.size()), 4);
  put_be(records[0], uint32_t(records.size() - 1), 2);
  put_be(records[0], kRecord, 2);
  put_be(records[0], 0, 4);  // not encrypted
  std::string book = "book";
  book.resize(32, '\0');
  book += std::string(28, '\0') + "TEXtREAd" + std::string(8, '\0');
  put_be(book, uint32_t(records.size()), 2);
  size_t offset = book.size() + 8 * records.size() + 2;
  for (size_t i = 0; i < records.size(); ++i) {
    put_be(book, uint32_t(offset), 4);
    put_be(book, uint32_t(i), 4);
    offset += records[i].size();
  }
  book += std::string(2, '\0');
  for (const auto& record : records) book += record;
  return book;
}

// MOBI books are read by MuPDF with no count before it: a deep one ends only its copy, at
// the copy's limit (MuPDF styles each level over all those above it).
TEST(DeepMarkup, ADeepMobiBookIsRefusedAndAnOrdinaryOneOpens) {
  test::TempDir dir;
  test::write_bytes(dir / "deep.mobi", palm_book("<html><body>" + nested("div", 100'000, "Deep.") + "</body></html>"));
  try {
    to_pdf(dir / "deep.mobi", dir / "opened", 180, ChildLimits{3, size_t(1) << 30});
    ADD_FAILURE() << "opened";
  } catch (const UserError& e) {
    EXPECT_TRUE(std::string(e.what()) == "deep.mobi couldn't be read - it may be damaged." ||
                std::string(e.what()) == "deep.mobi took too long to open - it may be damaged.")
        << e.what();
  }
  test::write_bytes(dir / "fine.mobi", palm_book("<html><body><p>A fine little book.</p></body></html>"));
  EXPECT_NE(test::pdf_words(to_pdf(dir / "fine.mobi", dir / "opened").pdf).find("A fine little book."), std::string::npos);
}

TEST(DeepMarkup, FilesNestedAsDeepAsAllowedStillOpen) {
  test::TempDir dir;
  for (const Kind& kind : kKinds) {
    kind.write(dir / kind.name, kMarkupDepth - 5);  // the elements around the nest count too
    EXPECT_NO_THROW(to_pdf(dir / kind.name, dir / "opened")) << kind.name;
  }
}

TEST(DeepMarkup, DepthCountsElementsOnly) {
  struct Case {
    const char* text;
    int depth;
  } cases[] = {
      {"<a><b/><c></c></a>", 2},
      {"<a><!-- <b><c><d> --></a>", 1},
      {"<a><![CDATA[<b><c><d>]]></a>", 1},
      {R"(<a title="x>y" alt='<b>'><b></b></a>)", 2},
      {R"(<?xml version="1.0"?><!DOCTYPE a [<!ENTITY e "<b>">]><a></a>)", 1},
      {"<html><body><br><img src=x><hr/><p>x</p></body></html>", 3},
      {"<a><b><c>", 3},  // never closed: still as deep
      {"no markup at all", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(markup_depth(c.text), c.depth) << c.text;
}

}  // namespace
}  // namespace oz

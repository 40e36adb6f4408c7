// Drawings and e-books nested far deeper than any real one: refused with a sentence before
// MuPDF's recursion could use up the stack, while real depths still open.
#include <gtest/gtest.h>

#include <string>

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

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "document/fonts/font_codes.h"
#include "document/fonts/font_index.h"
#include "document/fonts/font_names.h"
#include "document/fonts/font_resolve.h"
#include "document/mupdf/mu_pdf.h"
#include "document/fonts/page_fonts.h"
#include "document/text/page_text.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/record.h"
#include "tests/document/text_pdf.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

TEST(FontNames, FamilyKeySameAndSerif) {
  EXPECT_EQ(font_family(" ABCDEF+NotoSerif-Bold "), "NotoSerif-Bold");
  EXPECT_EQ(font_family("ABC+Foo"), "ABC+Foo");  // not a six-letter subset prefix
  EXPECT_EQ(font_key("Arial Unicode MS"), "arialunicodems");
  EXPECT_EQ(font_key("ABCDEF+Times-Roman"), "timesroman");
  EXPECT_TRUE(same_font("Arial Unicode MS Regular", "ArialUnicodeMS"));
  EXPECT_FALSE(same_font("Arial", "Arial-Bold"));
  EXPECT_TRUE(serif_name("Book Antiqua"));
  EXPECT_TRUE(serif_name("TimesNewRomanPSMT"));
  EXPECT_FALSE(serif_name("Gotham-Book"));
  EXPECT_FALSE(serif_name("NotoSans-Serif"));  // "sans" wins
  EXPECT_STREQ(builtin_code(FontKind::serif, true, true), "tibi");
  EXPECT_STREQ(builtin_base14("cobo"), "Courier-Bold");
  EXPECT_EQ(builtin_base14("nope"), nullptr);
}

// An index read from a cache whose count matches the folder: the keys are the test's own.
FontIndex index_with(const test::TempDir& dir, const std::vector<std::pair<std::string, std::string>>& keys) {
  fs::create_directories(dir / "fonts");
  test::write_bytes(dir / "fonts/a.ttf", read_file(test::liberation("Sans-Regular")));
  Record map = Record::object();
  for (const auto& [k, v] : keys) map[k] = v;
  fs::create_directories(dir / "data");
  test::write_bytes(dir / "data/fontcache.json", dump_file_json(Record{{"n", 1}, {"map", map}}));
  return FontIndex::build({{dir / "fonts"}, dir / "data"});
}

TEST(FontIndex, PathCandidatesTable) {
  test::TempDir dir;
  FontIndex index = index_with(dir, {{"timesnewroman", "/f/times.ttf"},
                                     {"georgia", "/f/georgia.ttf"},
                                     {"georgiaz", "/f/georgiaz.ttf"},
                                     {"calibribold", "/f/calibrib.ttf"},
                                     {"verdanaboldfancy", "/f/vbf.ttf"}});
  struct Case {
    const char* name;
    int flags;
    const char* path;  // "" for none
  } cases[] = {
      {"TimesNewRomanPSMT", 0, "/f/times.ttf"},
      {"Georgia", kBold | kItalic, "/f/georgiaz.ttf"},
      {"Georgia-BoldItalic", 0, ""},  // its base name keeps the style words
      {"ABCDEF+Calibri-Bold", 0, "/f/calibrib.ttf"},
      {"Verdana", kBold, "/f/vbf.ttf"},  // the prefix scan
      {"Verdana", 0, ""},
  };
  for (const Case& c : cases) {
    auto path = index.path_for(c.name, c.flags);
    EXPECT_EQ(path ? path->string() : "", c.path) << c.name;
  }
}

TEST(FontIndex, BuildsFromFilesAndRebuildsWhenTheCountChanges) {
  test::TempDir dir;
  FontIndex stale = index_with(dir, {{"bogus", "/nowhere.ttf"}});
  EXPECT_NE(stale.find("bogus"), nullptr);  // trusted: the count matches

  fs::create_directories(dir / "fonts/Sub");
  test::write_bytes(dir / "fonts/Sub/b.TTF", read_file(test::dejavu("Serif-Bold")));
  FontIndex fresh = FontIndex::build({{dir / "fonts"}, dir / "data"});
  EXPECT_EQ(fresh.file_count(), 2u);
  EXPECT_EQ(fresh.find("bogus"), nullptr);
  // Keys from MuPDF's "family style" names.
  ASSERT_NE(fresh.find("liberationsansregular"), nullptr);
  EXPECT_EQ(*fresh.find("liberationsansregular"), (dir / "fonts/a.ttf").string());
  ASSERT_NE(fresh.find("dejavuserifbold"), nullptr);
  EXPECT_NE(fresh.find("b"), nullptr);  // the file name's key, while free
  Record cache = Record::parse(read_file(dir / "data/fontcache.json"));
  EXPECT_EQ(cache["n"], 2);
  EXPECT_EQ(cache["map"]["liberationsansregular"], (dir / "fonts/a.ttf").string());

  // A data folder that cannot be written is ignored.
  test::write_bytes(dir / "blocker", "x");
  FontIndex unwritten = FontIndex::build({{dir / "fonts"}, dir / "blocker/data"});
  EXPECT_NE(unwritten.find("liberationsansregular"), nullptr);
}

struct Opened {
  DocPtr doc;
  PagePtr page;
  explicit Opened(const std::string& pdf) : doc(open_pdf_bytes(pdf)), page(load_page(doc.get(), 0)) {}
};

// A page whose only font is a subset of Liberation Sans Bold holding "Helo ", named like a
// Calibri subset.
std::string calibri_subset_page() {
  test::TextPage page;
  page.fonts = {{"F1", "", "", test::subset_font(test::liberation("Sans-Bold"), U"Helo "), "ABCDEF+Calibri-Bold"}};
  page.content = "BT /F1 12 Tf 72 700 Td (Hello) Tj ET";
  return test::text_pdf(page);
}

TEST(ResolveFont, TiersFromOwnFontToInstalledToBuiltIn) {
  Opened pdf(calibri_subset_page());
  int xref = page_fonts(pdf.page.get()).at(0).xref;
  test::TempDir dir;
  FontIndex none = index_with(dir, {});

  ResolvedFont own = resolve_font(pdf.page.get(), "ABCDEF+Calibri-Bold", kBold, "Hole", none);
  EXPECT_EQ(own.resource, "OZ" + std::to_string(xref));
  EXPECT_EQ(own.description, "original font (Calibri-Bold, embedded)");
  ASSERT_TRUE(own.bytes);

  ResolvedFont empty = resolve_font(pdf.page.get(), "ABCDEF+Calibri-Bold", kBold, "", none);
  EXPECT_EQ(empty.resource, own.resource);

  // 'p' is not in the subset: the installed Calibri Bold, else hebo.
  test::TempDir dir2;
  std::string bold = test::liberation("Sans-Bold");
  FontIndex with_calibri = index_with(dir2, {{"calibribold", bold}});
  ResolvedFont installed = resolve_font(pdf.page.get(), "ABCDEF+Calibri-Bold", kBold, "Help", with_calibri);
  EXPECT_EQ(installed.resource, "OZSYS" + std::to_string(path_number(bold)));
  EXPECT_EQ(installed.description, "LiberationSans-Bold (installed on this PC)");

  ResolvedFont builtin = resolve_font(pdf.page.get(), "ABCDEF+Calibri-Bold", kBold, "Help", none);
  EXPECT_EQ(builtin.resource, "hebo");
  EXPECT_FALSE(builtin.bytes);
  EXPECT_EQ(builtin.description, "built-in hebo (original 'Calibri-Bold' not available)");
}

TEST(ResolveFont, SerifBitComesFromTheFontDescriptor) {
  // Gotham-Book is not embedded here; MuPDF may call it serif, its descriptor does not.
  test::TextPage page;
  page.fonts = {{"F1", "Helvetica", "", "", "Gotham-Book"}};
  page.content = "BT /F1 12 Tf 72 700 Td (Hi) Tj ET";
  Opened pdf(test::text_pdf(page));
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* font = page_fonts(pdf.page.get()).at(0).obj;
    pdf_obj* descriptor = pdf_add_new_dict(ctx, pdf.doc.get(), 2);
    pdf_dict_put_int(ctx, descriptor, PDF_NAME(Flags), 32);  // Nonsymbolic only
    pdf_dict_put_drop(ctx, font, PDF_NAME(FontDescriptor), descriptor);
  });
  EXPECT_EQ(true_flags(pdf.page.get(), "Gotham-Book", kSerif), 0);
  test::TempDir dir;
  ResolvedFont r = resolve_font(pdf.page.get(), "Gotham-Book", kSerif, "New", index_with(dir, {}));
  EXPECT_EQ(r.resource, "helv");
}

TEST(ResolveFont, LettersOutsideWindows1252AreNeverDropped) {
  // Polish in a built-in face: the same face embedded whole, as a Unicode font.
  ResolvedFont polish = builtin_for_text("helv", "d", "Łódź");
  EXPECT_EQ(polish.resource, "OZUhelv");
  ASSERT_TRUE(polish.bytes);
  FontPtr face = font_object(polish.resource, polish.bytes);
  EXPECT_TRUE(has_glyphs(face.get(), U"Łódź"));
  // Windows-1252 text stays the plain built-in code.
  EXPECT_EQ(builtin_for_text("helv", "d", "café €5").resource, "helv");
  // A letter no font here has: refused with a sentence.
  try {
    builtin_for_text("helv", "d", "a\U0010FFFD");
    FAIL() << "no refusal";
  } catch (const UserError& e) {
    EXPECT_NE(std::string(e.what()).find(kNoFontForLetters), std::string::npos);
  }
}

// A Type 1 program whose own encoding also puts t, e and x at codes 1 to 3, which the page's
// WinAnsi encoding (stated for 32 to 255) does not name.
std::string type1_with_low_codes() {
  std::string program = read_file("/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1");
  std::string encoding = "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
                         "dup 1 /t put\ndup 2 /e put\ndup 3 /x put\ndup 32 /space put\n";
  for (char c = 'a'; c <= 'z'; ++c) encoding += "dup " + std::to_string(int(c)) + " /" + std::string(1, c) + " put\n";
  encoding += "readonly def";
  size_t at = program.find("/Encoding StandardEncoding def");
  if (at == std::string::npos) return {};
  return program.replace(at, std::strlen("/Encoding StandardEncoding def"), encoding);
}

TEST(FontCodes, LettersTakeTheCodesTheEncodingStates) {
  std::string program = type1_with_low_codes();
  if (program.empty()) GTEST_SKIP() << "no Type 1 font installed";
  test::TextPage page;
  page.fonts = {{"F1", "", "", program, ""}};
  page.content = "BT /F1 12 Tf 72 700 Td (text) Tj ET";
  Opened pdf(test::text_pdf(page));
  std::optional<FontCodes> codes = FontCodes::read(page_fonts(pdf.page.get()).at(0).obj);
  ASSERT_TRUE(codes);
  for (char32_t c : {U't', U'e', U'x'}) {
    const FontCode* code = codes->find(c);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->bytes, std::string(1, char(c))) << "other readers show nothing at a code out of the widths";
  }
}

}  // namespace
}  // namespace oz

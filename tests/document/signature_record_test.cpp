#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "base/files.h"
#include "document/pictures/picture_png.h"
#include "document/signatures/saved_signature.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// The largest alpha in a PNG: 0 means nothing was drawn.
int max_alpha(const std::string& png) {
  vips::VImage image = image_of_png(png);
  return int(image.extract_band(3).max());
}

TEST(SignatureRecord, LoaderReadsInkTypedAndOldListsOnly) {
  struct Case {
    const char* name;
    const char* content;
    const char* type;  // nullptr: no signature
  };
  const std::vector<Case> cases = {
      {"bare list", "[[[0.1,0.2],[0.5,0.6]]]", "ink"},
      {"empty list", "[]", nullptr},
      {"typed", R"({"type":"typed","name":"Ada","font":null,"colour":"#000000"})", "typed"},
      {"image record", R"({"type":"image","png":"iVBORw0KGgo="})", nullptr},
      {"bad JSON", "{\"type\": \"ink\", ", nullptr},
      {"other object", R"({"type":"scribble"})", nullptr},
  };
  TempDir dir("sigload");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir / "signature.json";
    write_bytes(file, c.content);
    std::optional<Record> loaded = load_signature_file(file);
    ASSERT_EQ(loaded.has_value(), c.type != nullptr);
    if (c.type) {
      EXPECT_EQ((*loaded)["type"], c.type);
    }
  }
  write_bytes(dir / "signature.json", "[[[0.1,0.2],[0.5,0.6]]]");
  auto bare = load_signature_file(dir / "signature.json");
  EXPECT_FALSE(bare->contains("colour")) << "drawn in the default ink";
  EXPECT_FALSE(load_signature_file(dir / "missing.json"));
}

TEST(SignatureRecord, SavedOwnerOnlyAndReadBack) {
  TempDir dir("sigsave");
  fs::path file = dir / "data" / "signature.json";
  Record ink = {{"type", "ink"}, {"strokes", {{{0, 0}, {1, 1}}}}, {"colour", "#ff0000"}};
  save_signature_file(file, ink);
  save_signature_file(file, ink);  // over an existing file too
  EXPECT_EQ(load_signature_file(file), ink);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST(SignatureRecord, TypedNameShrinksInWholeFifteenPercentSteps) {
  std::vector<int> tried;
  int chosen = typed_signature_size(600, 240, [&](int size) {
    tried.push_back(size);
    return InkExtent{10000, 10};  // never fits
  });
  const std::vector<int> expected = {240, 204, 173, 147, 124, 105, 89, 75, 63, 53, 45, 38, 32, 27, 22, 18, 15, 12, 10};
  EXPECT_EQ(tried, expected);
  EXPECT_EQ(chosen, 10) << "drawn at the last size tried";
  // A name that fits at 147 on a 600 x 240 picture (at most 580 x 220) stops there.
  EXPECT_EQ(typed_signature_size(600, 240, [](int size) { return InkExtent{size * 3.9, size * 0.5}; }), 147);
}

TEST(SignatureRecord, RendersInkAndTypedNamesButNotSinglePoints) {
  EXPECT_EQ(max_alpha(render_signature_png({{"type", "ink"}, {"strokes", {{{0.5, 0.5}}}}})), 0);
  EXPECT_EQ(max_alpha(render_signature_png({{"type", "ink"}, {"strokes", {{{0.1, 0.5}, {0.9, 0.5}}}}})), 255);
  // Without a font file the built-in Times Italic draws the name.
  std::string typed = render_signature_png({{"type", "typed"}, {"name", "Ada Lovelace"}, {"font", nullptr}}, 600, 240);
  EXPECT_EQ(image_of_png(typed).width(), 600);
  EXPECT_GT(max_alpha(typed), 200);
}

TEST(SignatureRecord, HandwritingFontsLeaveOutBoldAndListEachFileOnce) {
  TempDir dir("scriptfonts");
  fs::path faces = "/usr/share/fonts/opentype/dancingscript";
  ASSERT_TRUE(fs::exists(faces / "DancingScript-Regular.otf")) << "fonts-dancingscript is installed by setup";
  fs::copy(faces / "DancingScript-Regular.otf", dir / "DancingScript-Regular.otf");
  fs::copy(faces / "DancingScript-Bold.otf", dir / "DancingScript-Bold.otf");
  fs::copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "DejaVuSans.ttf");
  FontIndex index = FontIndex::build({{dir.path()}, {}});
  std::vector<ScriptFont> fonts = script_fonts(index);
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].label, "DancingScript-Regular");
  EXPECT_EQ(fonts[0].path, (dir / "DancingScript-Regular.otf").string());
}

}  // namespace
}  // namespace oz::test

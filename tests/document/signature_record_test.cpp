#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "base/errors.h"
#include "base/files.h"
#include "document/fonts/font_resolve.h"
#include "document/pictures/picture_png.h"
#include "document/signatures/saved_signature.h"
#include "document/text/unicode_text.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// The largest alpha in a PNG: 0 means nothing was drawn.
int max_alpha(const std::string& png) {
  vips::VImage image = image_of_png(png);
  return int(image.extract_band(3).max());
}

const char* const HANDWRITING = "/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf";

std::string typed_png(const std::string& name, const char* font, int width = 1800, int height = 600) {
  return render_signature_png({{"type", "typed"}, {"name", name}, {"font", font ? Record(font) : Record()}}, width, height);
}

// The [first, past-last) columns of each stretch of inked columns, gaps of `gap` columns or
// more apart.
std::vector<std::pair<int, int>> ink_runs(const std::string& png, int gap) {
  vips::VImage alpha = image_of_png(png).extract_band(3);
  std::vector<std::pair<int, int>> runs;
  int w = alpha.width(), h = alpha.height(), blank = gap;
  size_t size = 0;
  auto* data = static_cast<unsigned char*>(alpha.write_to_memory(&size));
  for (int x = 0; x < w; ++x) {
    bool ink = false;
    for (int y = 0; y < h && !ink; ++y) ink = data[size_t(y) * w + x] > 96;
    if (ink && blank >= gap) runs.push_back({x, x + 1});
    if (ink) runs.back().second = x + 1;
    blank = ink ? 0 : blank + 1;
  }
  g_free(data);
  return runs;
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
  // Without a font file a Times Italic face draws the name.
  std::string typed = render_signature_png({{"type", "typed"}, {"name", "Ada Lovelace"}, {"font", nullptr}}, 600, 240);
  EXPECT_EQ(image_of_png(typed).width(), 600);
  EXPECT_GT(max_alpha(typed), 200);
}

// Letters the handwriting face lacks come from installed faces that have them: every letter
// of names in other scripts leaves ink, in the handwriting face and in the plain one.
TEST(SignatureRecord, TypedNamesInEveryScriptDrawEachLetter) {
  ASSERT_TRUE(fs::exists(HANDWRITING)) << "fonts-dancingscript is installed by setup";
  const std::vector<std::string> names = {"Иван Петров", "Γιώργος Παπαδόπουλος", "李小龍", "محمد",
                                          "Mário Ñúñez-Łukasiewicz 李小龍"};
  for (const char* font : {HANDWRITING, static_cast<const char*>(nullptr)}) {
    for (const std::string& name : names) {
      SCOPED_TRACE(name + (font ? " in the handwriting face" : " in the plain face"));
      EXPECT_EQ(max_alpha(typed_png(name, font)), 255);
      for (char32_t letter : utf8_to_u32(name)) {
        if (is_space(letter)) continue;
        std::string one = u32_to_utf8(std::u32string(1, letter));
        EXPECT_GT(max_alpha(typed_png(one, font, 120, 60)), 128) << one;
      }
    }
  }
  // The Chinese letters are part of the mixed name's ink, not left out of it.
  std::vector<std::pair<int, int>> latin = ink_runs(typed_png("Mário Ñúñez-Łukasiewicz", HANDWRITING), 1);
  std::vector<std::pair<int, int>> mixed = ink_runs(typed_png("Mário Ñúñez-Łukasiewicz 李小龍", HANDWRITING), 1);
  EXPECT_GE(mixed.size(), latin.size() + 3) << "three more letters' stretches of ink";
}

// Arabic is shaped (its letters join) and runs right to left: the first, short word ends up
// on the right.
TEST(SignatureRecord, ArabicIsJoinedAndRightToLeft) {
  for (const char* font : {HANDWRITING, static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(font ? "handwriting face" : "plain face");
    EXPECT_EQ(ink_runs(typed_png("محمد", font), 4).size(), 1u) << "one joined word";
    std::vector<std::pair<int, int>> words = ink_runs(typed_png("م محمد", font), 20);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_GT(words[0].second - words[0].first, words[1].second - words[1].first) << "the long word on the left";
  }
}

// An unassigned code point: no installed face can have it, whatever fonts the machine holds.
TEST(SignatureRecord, ANameWithLettersNoFontHasIsRefusedNamingThem) {
  for (const char* font : {HANDWRITING, static_cast<const char*>(nullptr)}) {
    try {
      typed_png("Ann ͸ Lee", font);
      ADD_FAILURE() << "drawn without its letter";
    } catch (const UserError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(kNoFontForLetters) + "͸.");
    }
  }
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

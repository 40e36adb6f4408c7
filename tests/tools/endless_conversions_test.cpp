// Small files that MuPDF would lay out or draw for hours or until memory runs out: the copy
// fails with a sentence within its limits and the app carries on.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "base/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/convert_fixtures.h"
#include "tests/tools/endless_files.h"
#include "tools/convert/convert.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

TEST(EndlessConversions, EndWithASentenceWithinTheLimits) {
  test::TempDir dir;
  const ChildLimits limits{3, size_t(1) << 30};
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
  };
  const Case cases[] = {
      {"spine.epub", [](const fs::path& f) { test::write_long_spine_epub(f, 100'000); }},
      {"use.svg", [](const fs::path& f) { test::write_bytes(f, test::use_bomb_svg(35)); }},
      {"wbr.epub", [](const fs::path& f) { test::write_deep_void_epub(f, 100'000); }},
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
  EXPECT_NE(test::pdf_words(to_pdf(dir / "fine.epub", dir / "opened").pdf).find("A fine book."), std::string::npos);
}

}  // namespace
}  // namespace oz

// Paper for scanned pages: Letter or A4 by the locale, and where a picture sits on its page.
#include <gtest/gtest.h>

#include <cstdlib>

#include "scan/tray/paper.h"

namespace oz::scan {
namespace {

// The country is what follows the underscore, up to a dot or an @, in either case of letters; a
// name without a country gives A4. The long "English_United States.1252" form must work as well as
// the two-letter codes.
TEST(Paper, ByTheLocalesCountry) {
  struct Case {
    const char* locale;
    const char* paper;
  };
  for (const Case& c : {Case{"en_US", "letter"}, Case{"en_US.UTF-8", "letter"}, Case{"de_DE", "a4"},
                        Case{"de_DE.UTF-8@euro", "a4"}, Case{"es_MX@modifier", "letter"}, Case{"fr_CA.ISO-8859-1", "letter"},
                        Case{"English_United States.1252", "letter"}, Case{"en_GB.UTF-8", "a4"}, Case{"C", "a4"},
                        Case{"C.UTF-8", "a4"}, Case{"POSIX", "a4"}, Case{"", "a4"}, Case{"en_ph", "letter"}})
    EXPECT_EQ(paper_for_locale(c.locale), c.paper) << c.locale;
}

// The first variable that isn't empty decides alone: a German LC_ALL gives A4 though both others
// are American. The environment belongs to the whole process, so the test ends by leaving a plain
// C.UTF-8 for whatever runs after it.
TEST(Paper, TheDefaultReadsLcAllThenLcPaperThenLang) {
  struct Case {
    const char *all, *paper, *lang, *want;
  };
  for (const Case& c : {Case{"de_DE.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "a4"}, Case{"", "en_US.UTF-8", "de_DE", "letter"},
                        Case{"", "", "en_CA.UTF-8", "letter"}, Case{"", "", "", "a4"}}) {
    // An empty string in a case means the variable is removed, not set to nothing.
    for (auto [name, value] : {std::pair{"LC_ALL", c.all}, {"LC_PAPER", c.paper}, {"LANG", c.lang}})
      *value ? ::setenv(name, value, 1) : ::unsetenv(name);
    EXPECT_EQ(default_paper(), c.want) << c.all << " / " << c.paper << " / " << c.lang;
  }
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_PAPER");
  ::setenv("LANG", "C.UTF-8", 1);
}

// Places are in points, 72 to the inch. The margin is 18 on each side, or 9 for a cleaned picture,
// and a picture wider than high turns the page on its side.
TEST(Paper, APictureOnItsPage) {
  struct Case {
    int w, h;
    const char* paper;
    bool cleaned;
    PagePlace want;
  };
  // That is 0.80589 points per pixel; the short side alone would allow (595.28 - 36) / 500, about
  // 1.12, so the smaller scale wins.
  double a4_fit = (841.89 - 36) / 1000;  // a 1000 x 500 picture is held by the long side's margins
  // "image" makes the page fit the picture at 200 pixels to the inch: 2000 / 200 * 72 = 720. On
  // Letter the square gets 612 - 36 = 576 points and is centred at (792 - 576) / 2 = 108. "legal"
  // isn't a known name here and lands on A4.
  for (const Case& c : {
           Case{2000, 1000, "image", false, {720, 360, 0, 0, 720, 360}},
           Case{1000, 500, "a4", false, {841.89, 595.28, 18, (595.28 - 500 * a4_fit) / 2, 1000 * a4_fit, 500 * a4_fit}},
           Case{500, 1000, "a4", true, {595.28, 841.89, (595.28 - 500 * (841.89 - 18) / 1000) / 2, 9,
                                        500 * (841.89 - 18) / 1000, 1000 * (841.89 - 18) / 1000}},
           Case{1000, 1000, "letter", false, {612, 792, 18, 108, 576, 576}},
           Case{1000, 1000, "legal", true, {595.28, 841.89, 9, (841.89 - 577.28) / 2, 577.28, 577.28}},
       }) {
    PagePlace got = place_picture(c.w, c.h, c.paper, c.cleaned);
    std::string label = std::string(c.paper) + " " + std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_NEAR(got.page_w, c.want.page_w, 1e-6) << label;
    EXPECT_NEAR(got.page_h, c.want.page_h, 1e-6) << label;
    EXPECT_NEAR(got.x, c.want.x, 1e-6) << label;
    EXPECT_NEAR(got.y, c.want.y, 1e-6) << label;
    EXPECT_NEAR(got.w, c.want.w, 1e-6) << label;
    EXPECT_NEAR(got.h, c.want.h, 1e-6) << label;
  }
}

}  // namespace
}  // namespace oz::scan

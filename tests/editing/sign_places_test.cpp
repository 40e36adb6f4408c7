#include "editing/places/sign_places.h"

#include <gtest/gtest.h>

#include "tests/editing/edit_fixture.h"
#include "tests/editing/picture_fixtures.h"

namespace oz::test {
namespace {

using SignPlaces = EditCalls;

// Page 1 is turned a quarter: its text and rule are drawn upright in page space, so they read
// left to right as shown, and only a rule tested as shown counts.
TEST_F(SignPlaces, TurnedPageAndFirstForty) {
  std::string body = "\\pdfpageattr{/Rotate 90}\\vspace*{20bp}\\hspace*{60bp}\\rotatebox{90}{Signature "
                     "\\rule{150bp}{0.5bp}}\\newpage\\pdfpageattr{}";
  for (int k = 0; k < 50; ++k) body += "\\vspace*{100bp}\\hspace*{40bp}Initials \\rule{120bp}{0.5bp}\\newpage\n";
  ASSERT_FALSE(open(pdftex_pictures(dir.path(), body, 600, 400)).contains("error"));

  Record places = call("sign_places")["places"];
  ASSERT_EQ(places.size(), 40u);
  Record turned = places[0];
  EXPECT_EQ(turned["page"], 0);
  EXPECT_EQ(turned["kind"], "signature");
  EXPECT_EQ(turned["source"], "line");
  EXPECT_EQ(turned["label"], "Signature");
  double x0 = turned["rect"][0].get<double>(), y0 = turned["rect"][1].get<double>();
  double x1 = turned["rect"][2].get<double>(), y1 = turned["rect"][3].get<double>();
  EXPECT_NEAR(x1 - x0, 150, 1);  // the rule's length, below SIG_W
  EXPECT_NEAR(y1 - y0, 43, 0.2);
  EXPECT_LT(x1, 400);  // inside the page as shown (400 wide)

  for (size_t k = 1; k < 40; ++k) {
    EXPECT_EQ(places[k]["page"], int(k));
    EXPECT_EQ(places[k]["kind"], "initials");
    EXPECT_NEAR(places[k]["rect"][2].get<double>() - places[k]["rect"][0].get<double>(), 80, 0.2);
  }
  EXPECT_TRUE(call("sign_places", Record::array({1})).contains("error"));
}

TEST_F(SignPlaces, NoDocument) { EXPECT_EQ(call("sign_places")["error"], "No document is open."); }

}  // namespace
}  // namespace oz::test

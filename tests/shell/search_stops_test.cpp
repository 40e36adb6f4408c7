// A search can be stopped: the next search of its tab ends it after the page it is on.
#include <gtest/gtest.h>

#include "document/model/pdf_model.h"
#include "document/text/text_search.h"
#include "shell/memory/search_stops.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

TEST(SearchStops, TheNextSearchOfATabStopsTheEarlierOnesOfThatTabOnly) {
  SearchStops stops;
  uint64_t first = stops.begin("t2");
  uint64_t other_tab = stops.begin("t3");
  EXPECT_FALSE(stops.stopped("t2", first));
  uint64_t second = stops.begin("t2");
  EXPECT_TRUE(stops.stopped("t2", first));
  EXPECT_FALSE(stops.stopped("t2", second));
  EXPECT_FALSE(stops.stopped("t3", other_tab));
}

TEST(SearchStops, AStoppedSearchEndsWithTheHitsOfThePagesDone) {
  test::TempDir dir;
  test::write_bytes(dir / "long.pdf", test::plain_pdf(6));
  PdfModel model(dir / "long.pdf");
  SearchOptions options;
  int asked = 0;
  options.stopped = [&] { return ++asked > 2; };  // stopped while on the third page
  std::vector<SearchHit> hits = search_document(model, "quick", options);
  ASSERT_EQ(hits.size(), 2u * 40u);
  EXPECT_EQ(hits.back().page, 1);
  EXPECT_EQ(search_document(model, "quick", SearchOptions{}).size(), 6u * 40u);
}

}  // namespace
}  // namespace oz

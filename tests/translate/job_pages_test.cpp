/*
 * Checks that a loosely typed list becomes sorted page indexes, or an error if none remain.
 */
#include "translate/job_pages.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace oz::translate {
namespace {

TEST(TranslateJobPages, KeepsWholeIndexesWithinTheDocumentOnceEachInOrder) {
  // With 5 pages the last index is 4; 2.0 passes as 2, but "3" and true don't count as numbers.
  EXPECT_EQ(job_pages(Record::array({4, 1, 1, 2.0, 2.5, -1, "3", 9, true, nullptr}), 5), (std::vector<int>{1, 2, 4}));
  for (const Record& none : {Record::array({5, -0.5, "0", 1.5}), Record::array(), Record("all")}) {
    try {
      job_pages(none, 5);
      ADD_FAILURE() << none.dump();
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), "Choose a page to translate.");
    }
  }
}

}  // namespace
}  // namespace oz::translate

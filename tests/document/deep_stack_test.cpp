// Work run on the deep stack: recursion far past a usual thread's stack, and failures
// passed back to the caller.
#include <gtest/gtest.h>

#include <stdexcept>

#include "document/mupdf/deep_stack.h"

namespace oz {
namespace {

// Each level holds a frame of its own, as MuPDF's recursive walks do.
size_t descend(size_t depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  if (depth == 0) return size_t(frame[0]);
  return descend(depth - 1) + 1 + size_t(frame[0] & 0);
}

TEST(DeepStack, RecursionPastAUsualStackRunsAndFailuresComeBack) {
  // 400,000 levels of half a kilobyte: 200 MB, many times a usual thread's 8 MB.
  EXPECT_EQ(on_deep_stack_value([] { return descend(400'000); }), 400'000u);
  EXPECT_THROW(on_deep_stack([] { throw std::runtime_error("no"); }), std::runtime_error);
}

}  // namespace
}  // namespace oz

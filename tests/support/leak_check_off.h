// Turns the leak checker off for one scope, for libraries that keep allocations for the life
// of the process (fontconfig's caches, the HEVC encoder). Nothing without AddressSanitizer.
#pragma once

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>

namespace oz::test {
struct LeakCheckOff {
  LeakCheckOff() { __lsan_disable(); }
  ~LeakCheckOff() { __lsan_enable(); }
  LeakCheckOff(const LeakCheckOff&) = delete;
  LeakCheckOff& operator=(const LeakCheckOff&) = delete;
};
}  // namespace oz::test
#else
namespace oz::test {
// User-provided, so an unused guard draws no warning.
struct LeakCheckOff {
  LeakCheckOff() {}
  ~LeakCheckOff() {}
};
}  // namespace oz::test
#endif

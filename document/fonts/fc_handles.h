// Owning handles for fontconfig's objects.
#pragma once

#include <fontconfig/fontconfig.h>

#include <memory>

namespace oz {

// Deleters that let std::unique_ptr own fontconfig objects; unique_ptr calls them only for a
// non-null pointer, so they don't check.
struct FcPatternDrop {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FcCharSetDrop {
  void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
struct FcFontSetDrop {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

}  // namespace oz

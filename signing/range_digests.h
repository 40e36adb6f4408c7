// The digests of several signatures' signed ranges in one pass over the file. A signature
// signs [0, a) and [b, b + c); later signatures sign the earlier ones' bytes too, so the
// bytes before each hole are hashed once for all of them, and each signature carries on
// from a copy of that state past its own hole.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "signing/byte_source.h"

namespace oz {

struct SignedRange {
  uint64_t a = 0, b = 0, c = 0;  // 0 < a < b, b + c within the file
  const EVP_MD* md = nullptr;     // none: no digest wanted
};

// One digest per range, in their order (empty where no digest was wanted).
std::vector<std::string> range_digests(const ByteSource& source, const std::vector<SignedRange>& ranges);

}  // namespace oz

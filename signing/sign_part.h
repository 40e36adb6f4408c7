// The page calls of signing and checking signatures, and the signature hook of the core.
#pragma once

namespace oz {

class Bridge;

void add_sign_part(Bridge& bridge);

}  // namespace oz

// The page calls of the signing identity and of signing the open document.
#pragma once

#include "base/args.h"
#include "base/record.h"

namespace oz {

class Bridge;

Record identity_get(Bridge& bridge, const Args& args);
Record identity_create(Bridge& bridge, const Args& args);
Record identity_export(Bridge& bridge, const Args& args);
Record sign_document(Bridge& bridge, const Args& args);

// The identity record the page shows (no password needed).
Record identity_record();

}  // namespace oz

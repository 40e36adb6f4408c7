// A picture of one page for the print layout of the page.
#pragma once

#include "base/args.h"
#include "base/record.h"

namespace oz {
class Bridge;
}

namespace oz::forms {

Record print_page(Bridge& bridge, const Args& args);

}  // namespace oz::forms

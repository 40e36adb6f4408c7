// Stands in for the webpage printer in builds that don't have it yet.
#include "platform/webpage_printer.h"

namespace oz {

WebpagePrinted print_webpage(const WebpagePrint&) {
  throw WebpageError("Making a PDF of a webpage isn't available on this computer.");
}

}  // namespace oz

#include "app/compose.h"

#include "ai/bridge_ai.h"
#include "editing/edit_part.h"
#include "extract/bridge_extract.h"
#include "forms/bridge_fill.h"
#include "forms/bridge_share.h"
#include "platform/webpage_printer.h"
#include "scan/scan_part.h"
#include "scan/scan_words_part.h"
#include "shell/files/file_calls.h"
#include "shell/memory/kept_part.h"
#include "shell/memory/read_part.h"
#include "shell/memory/reading_aids.h"
#include "signing/sign_part.h"
#include "tools/tools_part.h"
#include "tools/weblink/weblink_part.h"
#include "translate/bridge_translate.h"
#include "update/update_part.h"

namespace oz {

std::unique_ptr<Bridge> make_bridge(std::vector<std::filesystem::path> start_files) {
  auto bridge = std::make_unique<Bridge>(std::move(start_files));
  // Each feature part adds its calls and fills its hooks here, in lookup order
  // (CALL_OWNERS), as the part comes to stand.
  add_kept_part(*bridge);
  add_extract_part(*bridge);
  add_translate_part(*bridge);
  add_edit_part(*bridge);
  add_sign_part(*bridge);
  add_share_part(*bridge);  // ShareMixin, after SignMixin
  add_ai_part(*bridge);
  add_fill_part(*bridge);
  add_tools_part(*bridge);  // TaskMixin and OpenMixin
  add_update_part(*bridge);  // MoreMixin: updates
  WeblinkSetup weblink;  // OpenMixin: web links, webpages as PDFs
  weblink.printer = print_webpage;
  add_weblink_part(*bridge, std::move(weblink));
  add_file_calls(*bridge);
  add_scan_part(*bridge);  // ScanMixin
  add_read_part(*bridge);
  add_reading_aids(*bridge);
  add_scan_words_part(*bridge);  // ScanWordsMixin, last
  return bridge;
}

}  // namespace oz

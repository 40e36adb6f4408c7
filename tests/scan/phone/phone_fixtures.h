// The phone server on loopback, filling a stand-in tray, and the bytes tests send it.
#pragma once

#include <memory>
#include <string>

#include "scan/phone/phone_server.h"
#include "tests/scan/tray_fixtures.h"  // png_declaring
#include "tests/support/phone_tray.h"

namespace oz::test {

PhoneTray tray_pieces(PhoneTrayStandIn& tray);
PhoneServerOptions on_loopback();

inline constexpr const char* SVG_BYTES =
    "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></svg>";
inline constexpr const char* PDF_BYTES =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

// The photos the server wrote in a folder.
int photo_files(const std::filesystem::path& folder);

}  // namespace oz::test

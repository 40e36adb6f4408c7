// QR codes as PNG pictures, and the "Make a QR code" task run.
#pragma once

#include <filesystem>
#include <string>

#include "tools/tool_options.h"

namespace oz {

// Larger sides are cut to this, so a typed size can't exhaust memory.
constexpr int kMaxQrSide = 4000;

// Level M, the smallest version that holds the text, a 4-module quiet zone and whole-pixel
// cells (size div (n + 8), at least 1), as an 8-bit grey PNG. ToolError when the text is
// too long for any version.
std::filesystem::path make_qr(const std::string& text, const std::filesystem::path& target, int size = 600);

// "QR code - <name>.png": the name from the text after its last "//".
std::string qr_file_name(const std::string& text);

// Options text, size, outdir. The one picture made.
Paths qr_task(const Paths& files, const Record& options, const Progress& progress);

}  // namespace oz

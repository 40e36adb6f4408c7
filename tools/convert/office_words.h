// The words of Office and OpenDocument files, read from their zip parts without Office,
// for the text route.
#pragma once

#include <filesystem>
#include <string>

#include "tools/convert/text_body.h"

namespace oz {

TextBody docx_body(const std::filesystem::path& file);
std::string pptx_html(const std::filesystem::path& file);
TextBody xlsx_body(const std::filesystem::path& file);
std::string odt_html(const std::filesystem::path& file);

}  // namespace oz

// The words of Office and OpenDocument files, read from their zip parts without Office,
// as HTML for the text route.
#pragma once

#include <filesystem>
#include <string>

namespace oz {

std::string docx_html(const std::filesystem::path& file);
std::string pptx_html(const std::filesystem::path& file);
std::string xlsx_html(const std::filesystem::path& file);
std::string odt_html(const std::filesystem::path& file);

}  // namespace oz

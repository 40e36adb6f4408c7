// Finding the helper programs LibreOffice, Tesseract and FFmpeg.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oz {

// The first program found: each name on PATH (absolute entries only, so nothing in the
// current folder is ever run), then the further places in order. Never fails.
std::optional<std::filesystem::path> find_program(const std::vector<std::string>& names,
                                                  const std::vector<std::filesystem::path>& places = {});

std::optional<std::filesystem::path> find_soffice();
std::optional<std::filesystem::path> find_tesseract();
std::optional<std::filesystem::path> find_ffmpeg();

}  // namespace oz

// Converting and cutting video and audio files with FFmpeg, one run per file.
#pragma once

#include <filesystem>
#include <string>

#include "base/record.h"
#include "tools/tool_support.h"

namespace oz {

// FFmpeg's path; a ToolError saying how to install it when it is missing.
std::filesystem::path ffmpeg_path();

// The time text trimmed when it reads as seconds (83, 83.5) or [hours:]minutes:seconds
// (1:23, 0:01:23, 1:23.5); empty for no time; otherwise a ToolError.
std::string checked_time(const std::string& text);

// Options format (the format names, "MP4 (video)" by default) and outdir.
Paths media_convert(const Paths& files, const Record& options, const Progress& progress);

// Options start and end (either may be empty) and outdir; the streams are copied as they are.
Paths media_trim(const Paths& files, const Record& options, const Progress& progress);

}  // namespace oz

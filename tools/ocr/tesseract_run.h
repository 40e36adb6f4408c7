// One Tesseract run on one picture.
#pragma once

#include <filesystem>
#include <string>

#include "tools/child_process.h"

namespace oz {

struct TesseractRun {
  ProgramResult result;
  std::filesystem::path made;  // OUT + ".txt" or ".pdf"
  bool ok() const;             // exit code 0 and the file is there
};

// tesseract IN OUT -l language [pdf], 600 seconds at most. `threads` caps Tesseract's own
// threads (0: its default), for runs side by side.
TesseractRun run_tesseract(const std::filesystem::path& tesseract, const std::filesystem::path& in,
                           const std::filesystem::path& out_base, const std::string& language, bool pdf,
                           int threads = 0);

}  // namespace oz

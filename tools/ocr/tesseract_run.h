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

// tesseract IN OUT -l language [pdf], 600 seconds at most, on one thread: Tesseract's own
// threads wait busily and crawl when the computer has other work (pages run side by side
// instead).
TesseractRun run_tesseract(const std::filesystem::path& tesseract, const std::filesystem::path& in,
                           const std::filesystem::path& out_base, const std::string& language, bool pdf);

}  // namespace oz

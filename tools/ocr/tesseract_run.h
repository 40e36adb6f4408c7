// One Tesseract run on one picture.
#pragma once

#include <filesystem>
#include <string>

#include "tools/child_process.h"
#include "tools/ocr/upright_reading.h"

namespace oz {

struct TesseractRun {
  ProgramResult result;
  std::filesystem::path made;  // OUT + ".txt" or ".pdf"
  ReadingQuality quality;      // from the TSV written beside it
  bool ok() const;             // exit code 0 and the file is there
};

// tesseract IN OUT -l language (txt|pdf) tsv, `seconds` at most, on one thread: Tesseract's
// own threads wait busily and crawl when the computer has other work (pages run side by side
// instead).
TesseractRun run_tesseract(const std::filesystem::path& tesseract, const std::filesystem::path& in,
                           const std::filesystem::path& out_base, const std::string& language, bool pdf,
                           double seconds = 600);

// The same, and when the reading isn't upright text, read once more turned the way
// Tesseract's orientation detection says the picture stands (written beside OUT); the
// better reading is answered. A reading whose quality is nonsense() has no usable words.
TesseractRun read_upright(const std::filesystem::path& tesseract, const std::filesystem::path& in,
                          const std::filesystem::path& out_base, const std::string& language, bool pdf,
                          double seconds = 600);

}  // namespace oz

/*
 * Runs Tesseract on one picture and, when the words suggest it lies turned, tries it again in
 * other directions. run_tesseract asks for the result and a TSV table together, and the table is
 * judged for quality. read_upright compares those judgements across turned copies and returns the
 * best run, whose made path points to the file to use.
 */
#include "tools/ocr/tesseract_run.h"

#include <vips/vips8>

#include <cmath>

#include "base/files.h"
#include "document/pictures/image_open.h"
#include "tools/ocr/jpeg_density.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr int kTurnedJpegQuality = 90;

// The picture turned clockwise, in the same format, keeping its resolution (so that a
// searchable page keeps its size).
fs::path turned_copy(const fs::path& picture, int degrees, const fs::path& base) {
  ensure_vips();
  std::string ext = picture.extension().string();
  bool jpeg = ext == ".jpg" || ext == ".jpeg";
  fs::path turned = base;
  turned += jpeg ? ".jpg" : ".png";
  // Anything but 90 or 180 is turned by 270, so callers must pass one of these three.
  VipsAngle angle = degrees == 90 ? VIPS_ANGLE_D90 : degrees == 180 ? VIPS_ANGLE_D180 : VIPS_ANGLE_D270;
  vips::VImage image = vips::VImage::new_from_file(picture.c_str()).rot(angle);
  if (!jpeg) {
    image.pngsave(turned.c_str());
    return turned;
  }
  // The JPEG is made in memory because its density fields are set before it is written. The buffer
  // belongs to the caller and is freed once copied.
  void* bytes = nullptr;
  size_t size = 0;
  image.write_to_buffer(".jpg", &bytes, &size, vips::VImage::option()->set("Q", kTurnedJpegQuality));
  std::string data(static_cast<const char*>(bytes), size);
  g_free(bytes);
  // 11.811 pixels per millimetre give 300 dpi; cutting off instead of rounding could give 299.
  set_jpeg_dpi(data, int(std::lround(image.xres() * 25.4)));  // xres is in pixels per millimetre
  write_file_atomic(turned, data);
  return turned;
}

}  // namespace

bool TesseractRun::ok() const {
  std::error_code ec;
  return result.exit_code == 0 && fs::is_regular_file(made, ec);
}

TesseractRun run_tesseract(const fs::path& tesseract, const fs::path& in, const fs::path& out_base,
                           const std::string& language, bool pdf, double seconds) {
  // Absolute paths, so that no name is ever read as an option.
  std::vector<std::string> argv = {tesseract.string(), fs::absolute(in).string(), fs::absolute(out_base).string(),
                                   "-l", language, pdf ? "pdf" : "txt", "tsv"};
  // One thread for each process, since ScannedPdf runs up to four side by side.
  Environment changes = {{"OMP_THREAD_LIMIT", "1"}};
  TesseractRun run;
  // Set before the run, so an empty path means that Tesseract was never started; ScannedPdf relies
  // on this.
  run.made = out_base;
  run.made += pdf ? ".pdf" : ".txt";
  run.result = run_program(argv, seconds, child_environment(changes), out_base.parent_path());
  fs::path tsv = out_base;
  tsv += ".tsv";
  std::error_code ec;
  if (run.ok() && fs::is_regular_file(tsv, ec)) run.quality = judge_tsv(read_file(tsv));
  return run;
}

TesseractRun read_upright(const fs::path& tesseract, const fs::path& in, const fs::path& out_base,
                          const std::string& language, bool pdf, double seconds) {
  TesseractRun best = run_tesseract(tesseract, in, out_base, language, pdf, seconds);
  // A failed run, one without words, or one already upright gains nothing from turning.
  if (!best.ok() || best.quality.words == 0 || best.quality.upright_text()) return best;
  int detected = upright_turn(tesseract, read_file(in));
  bool across = best.quality.across;
  for (int turn : turns_to_try(detected)) {
    // Directions other than the detected one are tried only while the last successful reading
    // still had its text across.
    if (turn != detected && !across) break;
    fs::path base = out_base;
    // Each turn has its own base name, so a later try can't overwrite the file that best points
    // to.
    base += "_turned" + std::to_string(turn);
    TesseractRun again = run_tesseract(tesseract, turned_copy(in, turn, base), base, language, pdf, seconds);
    if (!again.ok()) continue;
    across = again.quality.across;
    // An upright reading wins at once; otherwise a mean confidence of 63 replaces 41, and a tie
    // keeps the earlier run.
    if (again.quality.upright_text() || again.quality.mean_confidence > best.quality.mean_confidence) best = again;
    if (best.quality.upright_text()) break;
  }
  return best;
}

}  // namespace oz

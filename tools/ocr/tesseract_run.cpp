#include "tools/ocr/tesseract_run.h"

namespace oz {

namespace fs = std::filesystem;

bool TesseractRun::ok() const {
  std::error_code ec;
  return result.exit_code == 0 && fs::is_regular_file(made, ec);
}

TesseractRun run_tesseract(const fs::path& tesseract, const fs::path& in, const fs::path& out_base,
                           const std::string& language, bool pdf) {
  // Absolute paths, so that no name is ever read as an option.
  std::vector<std::string> argv = {tesseract.string(), fs::absolute(in).string(), fs::absolute(out_base).string(),
                                   "-l", language};
  if (pdf) argv.push_back("pdf");
  Environment changes = {{"OMP_THREAD_LIMIT", "1"}};
  TesseractRun run;
  run.made = out_base;
  run.made += pdf ? ".pdf" : ".txt";
  run.result = run_program(argv, 600, child_environment(changes), out_base.parent_path());
  return run;
}

}  // namespace oz

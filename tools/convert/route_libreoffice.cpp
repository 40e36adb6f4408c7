#include <stdlib.h>

#include "base/errors.h"
#include "tools/child_process.h"
#include "tools/convert/convert_routes.h"
#include "tools/finders.h"

namespace oz::routes {

namespace fs = std::filesystem;

namespace {

// Removed with everything in it however the conversion ends.
struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "kavrin_lo_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A file URI with every byte outside the unreserved set percent-encoded.
std::string file_uri(const fs::path& path) {
  std::string uri = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    }
  }
  return uri;
}

}  // namespace

void via_libreoffice(const fs::path& src, const fs::path& work, double seconds) {
  std::string name = src.filename().string();
  auto soffice = find_soffice();
  if (!soffice) throw UserError("LibreOffice isn't installed.");
  TempFolder temp;
  // A private profile: the person's own settings and macros never apply, and a LibreOffice
  // they have open doesn't hold the conversion up. The source goes as an absolute path so
  // that no name is ever read as an option.
  std::vector<std::string> argv = {soffice->string(),
                                   "-env:UserInstallation=" + file_uri(temp.path / "profile"),
                                   "--headless",
                                   "--norestore",
                                   "--convert-to",
                                   "pdf",
                                   "--outdir",
                                   temp.path.string(),
                                   fs::absolute(src).string()};
  ProgramResult result;
  try {
    result = run_program(argv, seconds, child_environment(), temp.path);
  } catch (const ProgramTimeout&) {
    throw UserError("LibreOffice took too long to open " + name + ".");
  } catch (const ProgramStartError&) {
    throw UserError("LibreOffice couldn't convert " + name + ".");
  }
  fs::path made = temp.path / (src.stem().string() + ".pdf");
  std::error_code ec;
  if (result.exit_code != 0 || !fs::is_regular_file(made, ec))
    throw UserError("LibreOffice couldn't convert " + name + ".");
  fs::copy_file(made, work, fs::copy_options::overwrite_existing);
}

}  // namespace oz::routes

/*
 * Converts a document to PDF by running LibreOffice without a window. via_libreoffice makes a
 * temporary folder that serves as output folder, working directory and home of a fresh user
 * profile, runs soffice through run_soffice, then checks for the PDF and copies it to the work
 * path. Failures of the child process are turned into errors that name the file.
 */
#include <stdlib.h>

#include "base/errors.h"
#include "tools/child_process.h"
#include "tools/convert/convert_routes.h"
#include "tools/convert/libreoffice.h"
#include "tools/finders.h"

namespace oz::routes {

namespace fs = std::filesystem;

namespace {

// Removed with everything in it however the conversion ends.
struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "kavrin_lo_XXXXXX").string();
    // mkdtemp replaces the X's in the pattern itself, so the path can be taken from it only
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // The error code form is used because an exception leaving a destructor would end the program.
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

}  // namespace oz::routes

namespace oz {

ProgramResult run_soffice(const std::filesystem::path& soffice, const std::filesystem::path& profile,
                          const std::vector<std::string>& args, const std::filesystem::path& cwd, double seconds) {
  // With a profile of its own the run starts a separate instance; on a shared profile soffice
  // would hand the job to one already open.
  std::vector<std::string> argv = {soffice.string(), "-env:UserInstallation=" + routes::file_uri(profile),
                                   "--headless", "--norestore"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, seconds, child_environment(), cwd);
}

}  // namespace oz

namespace oz::routes {

void via_libreoffice(const fs::path& src, const fs::path& work, double seconds) {
  std::string name = src.filename().string();
  auto soffice = find_soffice();
  if (!soffice) throw UserError("LibreOffice isn't installed.");
  TempFolder temp;
  // The source goes as an absolute path so that no name is ever read as an option.
  std::vector<std::string> args = {"--convert-to", "pdf", "--outdir", temp.path.string(), fs::absolute(src).string()};
  ProgramResult result;
  try {
    result = run_soffice(*soffice, temp.path / "profile", args, temp.path, seconds);
  } catch (const ProgramTimeout&) {
    // A timeout has its own error type, so callers can tell it from a failed conversion.
    throw RouteTimedOut("LibreOffice took too long to open " + name + ".");
  } catch (const ProgramStartError&) {
    throw UserError("LibreOffice couldn't convert " + name + ".");
  }
  // LibreOffice swaps only the last extension: "report.v2.docx" comes out as "report.v2.pdf".
  fs::path made = temp.path / (src.stem().string() + ".pdf");
  std::error_code ec;
  // A zero exit code isn't proof of success, as soffice can end normally without writing a file.
  if (result.exit_code != 0 || !fs::is_regular_file(made, ec))
    throw UserError("LibreOffice couldn't convert " + name + ".");
  // Copying works even when the temporary folder is on another file system, where a rename would
  // fail.
  fs::copy_file(made, work, fs::copy_options::overwrite_existing);
}

}  // namespace oz::routes

/*
 * Picks the first downloads folder that really exists, and falls back to the documents folder; an
 * error while looking counts as not there.
 */
#include <system_error>

#include "shell/docs/document_calls.h"
#include "shell/files/places.h"
#include "shell/files/user_dirs.h"
#include "tools/weblink/weblink.h"

namespace oz::weblink {

namespace fs = std::filesystem;

fs::path downloads_dir() {
  std::error_code ec;
  for (const fs::path& dir : {oz::downloads_dir(), home_dir() / "Downloads"})
    if (fs::is_directory(dir, ec)) return dir;
  return documents_dir();  // else the home folder
}

}  // namespace oz::weblink

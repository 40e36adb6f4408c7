/*
 * Runs the save dialog until it gives a path to write or is closed. The picked name goes through
 * the caller's extension rule, and a "no" to replacing a file starts another round with the
 * changed name filled in.
 */
#include "shell/files/save_target.h"

#include <system_error>

#include "base/files.h"

namespace oz {

namespace fs = std::filesystem;

std::string replace_question(const fs::path& file) {
  return "A file named \xE2\x80\x9C" + file.filename().string() +
         "\xE2\x80\x9D already exists. Do you want to replace it?";
}

std::optional<fs::path> choose_save_target(PageWindow& window, const fs::path& folder, const std::string& name,
                                           const std::vector<FileFilter>& filters,
                                           const std::function<fs::path(const fs::path&)>& with_extension) {
  fs::path shown_folder = folder;
  std::string shown_name = name;
  for (;;) {
    std::optional<fs::path> picked = window.save_dialog(shown_folder, shown_name, filters);
    if (!picked) return std::nullopt;
    fs::path target = with_extension(*picked);
    std::error_code ec;
    // A name the rule left alone was already asked about in the dialog. If "report" became
    // "report.pdf" and that exists, the question is still open.
    if (target == *picked || !fs::exists(target, ec)) return target;
    if (window.ask_yes_no("Save As", replace_question(target))) return target;
    shown_folder = target.parent_path();
    shown_name = target.filename().string();
  }
}

// The extension must be given in lower case with its dot, because it is compared with the file's
// lowered one: ".pdf" keeps "A.PDF" and turns "a.txt" into "a.pdf".
std::function<fs::path(const fs::path&)> extension_rule(std::string extension) {
  return [extension = std::move(extension)](const fs::path& chosen) {
    fs::path file = chosen;
    if (lower_extension(file) != extension) file.replace_extension(extension);
    return file;
  };
}

}  // namespace oz

// The Linux e-mail hand-off's decisions: which mail program the system names, whether
// xdg-email can hand it a file safely, and the blank message for the paste fall-back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oz {

struct MailProgram {
  std::string name;  // the desktop file's Name
  std::string exec;  // its Exec line
};

// The [Desktop Entry] of a desktop file id ("thunderbird.desktop") found under the
// applications folders of these data folders, first found wins; none when not found.
std::optional<MailProgram> desktop_entry(const std::string& id, const std::vector<std::filesystem::path>& data_dirs);

// XDG_DATA_HOME (else ~/.local/share), then XDG_DATA_DIRS (else /usr/local/share:/usr/share).
std::vector<std::filesystem::path> xdg_data_dirs();

// Whether xdg-email attaches files for this program: Thunderbird and its Debian twin.
bool attaches_through_xdg_email(const MailProgram& program);

// xdg-email's compose route splits its arguments on "'" and ","; a path holding those,
// a backslash or a control character could attach other files, so it is never handed on.
bool safe_to_hand_on(const std::filesystem::path& file);

// {"xdg-email", "--subject", stem, "--attach", absolute path}.
std::vector<std::string> xdg_email_argv(const std::filesystem::path& file);

// "mailto:?subject=" and the file's stem percent-encoded as UTF-8 ("/" kept).
std::string blank_message_address(const std::filesystem::path& file);

// The sentence of the fall-back, by what worked; a copy made to send (not the open document's
// own file) is named, so the person attaches that one and not the original beside it.
std::string fallback_sentence(bool opened, bool copied, const std::string& copy_name = "");

}  // namespace oz

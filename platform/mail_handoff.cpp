/*
 * Works out how a file reaches the mail program, without starting anything itself. The data
 * folders are searched for a desktop file, its Exec line names the program, and that name decides
 * whether xdg-email can attach. The rest builds the command's arguments, the mailto address for a
 * blank message and the sentence shown to the person.
 */
#include "platform/mail_handoff.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace oz {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> split_dirs(const std::string& list) {
  std::vector<fs::path> out;
  std::stringstream in(list);
  std::string part;
  while (std::getline(in, part, ':'))
    if (!part.empty()) out.emplace_back(part);
  return out;
}

std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// The first word of an Exec line, without its folder.
std::string program_of(const std::string& exec) {
  // "/usr/bin/thunderbird %u" gives "thunderbird"; a program started through another, as in
  // "flatpak run ...", gives that other's name.
  std::string first = exec.substr(0, exec.find(' '));
  if (!first.empty() && first.front() == '"') first = first.substr(1, first.find('"', 1) - 1);
  return fs::path(first).filename().string();
}

}  // namespace

std::vector<fs::path> xdg_data_dirs() {
  const char* home = std::getenv("HOME");
  std::vector<fs::path> out{env_or("XDG_DATA_HOME", std::string(home ? home : "") + "/.local/share")};
  for (fs::path& p : split_dirs(env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))) out.push_back(std::move(p));
  return out;
}

std::optional<MailProgram> desktop_entry(const std::string& id, const std::vector<fs::path>& data_dirs) {
  // A slash would let the id reach outside the applications folder.
  if (id.empty() || id.find('/') != std::string::npos) return std::nullopt;
  for (const fs::path& dir : data_dirs) {
    std::ifstream in(dir / "applications" / id);
    if (!in) continue;
    MailProgram program;
    bool in_entry = false;
    std::string line;
    while (std::getline(in, line)) {
      // Other groups, such as a desktop file's actions, have Name and Exec keys too, so only the
      // main group counts. Translated keys like "Name[de]=" don't match the prefix.
      if (!line.empty() && line.front() == '[') in_entry = line == "[Desktop Entry]";
      else if (in_entry && line.rfind("Name=", 0) == 0 && program.name.empty()) program.name = line.substr(5);
      else if (in_entry && line.rfind("Exec=", 0) == 0 && program.exec.empty()) program.exec = line.substr(5);
    }
    // The first file that opens ends the search, even if Name or Exec is missing and stays empty.
    return program;
  }
  return std::nullopt;
}

bool attaches_through_xdg_email(const MailProgram& program) {
  std::string name = program_of(program.exec);
  return name == "thunderbird" || name == "icedove";
}

bool safe_to_hand_on(const fs::path& file) {
  if (!file.is_absolute()) return false;
  // Bytes are taken unsigned so the parts of a UTF-8 letter, 0x80 and up, can't turn negative and
  // pass for control characters.
  for (unsigned char c : file.string())
    if (c == '\'' || c == ',' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

std::vector<std::string> xdg_email_argv(const fs::path& file) {
  return {"xdg-email", "--subject", file.stem().string(), "--attach", fs::absolute(file).string()};
}

std::string blank_message_address(const fs::path& file) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out = "mailto:?subject=";
  for (unsigned char c : file.stem().string()) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += char(c);
    } else {
      // A space is 0x20 and becomes "%20", so "Tax 2024.pdf" ends as "mailto:?subject=Tax%202024".
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::string fallback_sentence(bool opened, bool copied, const std::string& copy_name) {
  if (opened && copied) return "Your email opened and the file is copied - click in the message and press Ctrl+V to attach it.";
  if (copied) return "The file is copied - open your email, start a message and press Ctrl+V to attach it.";
  // Reached whenever the copying failed, even if the mail program opened.
  return "Open your email and attach " + (copy_name.empty() ? std::string("the file") : copy_name) +
         " - it's next to the original.";
}

}  // namespace oz

/*
 * Hands a file, or the folder it lies in, to xdg-open as a separate process. Both entry points
 * first pass the path through existing_absolute; open_external then has refuse_programs turn away
 * what looks like a program, by name and by first bytes. start_detached builds the argument and
 * environment arrays, sets up the child's descriptors, spawns it and leaves the waiting to a
 * thread, so the caller returns at once.
 */
#include "shell/files/open_external.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/errors.h"
#include "base/files.h"

extern char** environ;

namespace oz {

namespace fs = std::filesystem;

namespace {

bool is_desktop_entry(const fs::path& file) { return lower_extension(file) == ".desktop"; }

// Kinds of file the desktop runs rather than shows.
bool has_program_extension(const fs::path& file) {
  static const char* const kPrograms[] = {".exe", ".msi", ".com", ".bat", ".cmd", ".scr", ".sh", ".run", ".appimage"};
  std::string ext = lower_extension(file);
  return std::any_of(std::begin(kPrograms), std::end(kPrograms), [&](const char* p) { return ext == p; });
}

// Judged by the first bytes, not the execute bit: on FAT and NTFS drives every file has it.
bool starts_like_a_program(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[4] = {};
  in.read(head, sizeof head);
  // A file shorter than four bytes fails the read, so only the bytes that arrived are compared;
  // one that can't be opened gives an empty view and answers false.
  std::string_view start(head, size_t(in.gcount()));
  // The literal is split because "E" is a hex digit and would be read as part of the \x7f escape.
  return start.substr(0, 4) == "\x7f" "ELF" || start.substr(0, 2) == "#!" || start.substr(0, 2) == "MZ";
}

// Frees the spawn actions on every way out of start_detached, including its throw.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

// An empty, relative or missing path all give the same ENOENT, with the given text in the message.
fs::path existing_absolute(const std::string& given) {
  fs::path file(given);
  std::error_code ec;
  if (given.empty() || !file.is_absolute() || !fs::exists(file, ec))
    throw std::system_error(ENOENT, std::generic_category(), given);
  return file;
}

void refuse_programs(const fs::path& file) {
  std::error_code ec;
  fs::path real = fs::canonical(file, ec);
  // Both the given name and the resolved one are checked: a link "notes.txt" to "setup.sh" passes
  // by its own name and is caught by its target's. When it can't be resolved, the given name
  // stands in for both.
  for (const fs::path& name : {file, ec ? file : real})
    if (is_desktop_entry(name) || has_program_extension(name)) throw UserError(NOT_A_PROGRAM_LAUNCHER);
  struct stat st {};
  // Only regular files are opened for a look, since opening a named pipe could block until
  // something writes to it.
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && starts_like_a_program(file))
    throw UserError(NOT_A_PROGRAM_LAUNCHER);
}

// argv needs at least the program's name, because args[0] is what is looked up. The arrays hold
// pointers into the caller's strings, not copies, and each must end in a null pointer.
void start_detached(const std::vector<std::string>& argv, const Detached& how) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  if (how.environment) {
    for (const auto& e : *how.environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
  }
  // The child gets nothing of ours: no terminal input, no open files or sockets, output only
  // where asked.
  SpawnActions actions;
  std::string out = how.output.empty() ? "/dev/null" : how.output.string();
  int out_flags = how.output.empty() ? O_WRONLY : O_WRONLY | O_CREAT | O_APPEND;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, out.c_str(), out_flags, 0644);
  // The actions run in the order they are added: descriptor 1 must be open before 2 is made a copy
  // of it, and everything from 3 up is closed last.
  posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  SpawnAttributes attributes;
  if (how.new_session) posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, so strerror gets that and not errno.
  int failed = posix_spawnp(&pid, args[0], actions.get(), attributes.get(), args.data(),
                            how.environment ? env.data() : environ);
  if (failed) throw std::runtime_error("can't start " + argv[0] + ": " + std::strerror(failed));
  // An exited child stays a zombie until it is waited for. The thread has its own copy of the pid,
  // as this function has returned by then, and it waits again when a signal interrupts it.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

void show_in_folder(const std::string& given) {
  fs::path file = existing_absolute(given);
  // Only the parent folder is passed on, "/a/b" for "/a/b/x.sh", so the file itself isn't opened
  // and refuse_programs isn't needed.
  start_detached({"xdg-open", file.parent_path().string()});
}

void open_external(const std::string& given) {
  fs::path file = existing_absolute(given);
  refuse_programs(file);
  start_detached({"xdg-open", file.string()});
}

}  // namespace oz

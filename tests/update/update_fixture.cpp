/*
 * Builds throwaway app installations and small shell scripts that take the place of the system's
 * own tools, so update code can run from end to end without touching the real system. The pieces
 * rely on each other: marker files written into a bundle are what the codesign script later reads,
 * and an image is a tar file because the hdiutil script unpacks it with tar. Scripts whose effects
 * a test waits for write under a temporary name and rename at the end, so a reader never meets
 * half a file.
 */
#include "tests/update/update_fixture.h"

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tools/child_process.h"

namespace oz::test {

namespace fs = std::filesystem;

// Takes the body only, as the interpreter line is added here. The file must be made executable, or
// starting it as a program would fail.
void write_script(const fs::path& file, const std::string& body) {
  fs::create_directories(file.parent_path());
  write_bytes(file, "#!/bin/sh\n" + body);
  fs::permissions(file, fs::perms::owner_all);
}

// A missing file gives empty text, not an error, so a test can poll a log that hasn't been created
// yet.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

WindowsCopy windows_copy(const fs::path& dir) {
  WindowsCopy c;
  fs::create_directories(dir);
  c.exe = dir / "App.exe";
  write_bytes(c.exe, "MZ");
  write_bytes(dir / "unins000.exe", "MZ");
  c.runs = dir / "powershell-runs";
  fs::create_directories(c.runs);
  update::SystemTools tools;
  tools.powershell = (dir / "powershell.exe").string();
  // `$$` is the script's own process number, which gives every run a file of its own. Arguments
  // are written one to a line, so one that contains a line break would be read back as two.
  write_script(tools.powershell, "f='" + c.runs.string() + "'/$$\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$f.tmp\"; done\nmv \"$f.tmp\" \"$f\"\n");
  c.platform = update::windows_platform(c.exe, tools);
  return c;
}

std::vector<std::vector<std::string>> recorded_runs(const fs::path& runs) {
  std::vector<std::vector<std::string>> out;
  std::error_code ec;
  // With the error code a missing folder means no runs instead of an exception. Entries come in no
  // fixed order, so the position of a run says nothing about when it happened.
  for (const auto& entry : fs::directory_iterator(runs, ec)) {
    // Still being written; it counts once it has been renamed.
    if (entry.path().extension() == ".tmp") continue;
    std::vector<std::string> args;
    std::istringstream lines(read_text(entry.path()));
    for (std::string line; std::getline(lines, line);) args.push_back(line);
    out.push_back(args);
  }
  return out;
}

fs::path make_bundle(const fs::path& folder, const std::string& name, const Bundle& b) {
  fs::path app = folder / name;
  fs::create_directories(app / "Contents/MacOS");
  // The property list has traps for a careless reader: a second `CFBundleIdentifier` inside a
  // nested dictionary, and a string inside an array. Only the outer identifier is the bundle's
  // own.
  write_bytes(app / "Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n<dict>\n"
              "  <key>CFBundleExecutable</key>\n  <string>App</string>\n"
              "  <key>LSArchitecturePriority</key>\n  <array><string>arm64</string></array>\n"
              "  <key>CFBundleIdentifier</key>\n  <string>" + b.id + "</string>\n"
              "  <key>NSAppTransportSecurity</key>\n  <dict><key>CFBundleIdentifier</key><string>nested</string></dict>\n"
              "  <key>CFBundleShortVersionString</key>\n  <string>" + b.version + "</string>\n"
              "</dict>\n</plist>\n");
  write_bytes(app / "Contents/MacOS/App", "app " + b.version);
  // With an empty team no file is written, which the codesign script reports as "not set".
  if (!b.team.empty()) write_bytes(app / "Contents/team", b.team);
  if (b.bad_signature) write_bytes(app / "Contents/bad-signature", "");
  return app;
}

void make_image(const fs::path& file, const std::vector<std::pair<std::string, Bundle>>& apps) {
  fs::path staging = file.string() + ".contents";
  fs::create_directories(staging);
  for (const auto& [name, b] : apps) make_bundle(staging, name, b);
  // Gives the image an entry that is not an app, so code that looks for the one app has something
  // to pass over.
  fs::create_directory_symlink("/Applications", staging / "Applications");
  ProgramResult r = run_program({"/bin/tar", "-cf", file.string(), "-C", staging.string(), "."}, 60);
  if (r.exit_code != 0) throw std::runtime_error("tar: " + r.err);
  fs::remove_all(staging);
}

// The scripts read their arguments by position: the codesign one expects the bundle fourth after
// `--verify` and third after `-dv`. If the update code changes the options it passes, these
// scripts must change with it.
update::SystemTools mac_tools(const fs::path& dir) {
  update::SystemTools t;
  t.hdiutil = (dir / "hdiutil").string();
  t.ditto = (dir / "ditto").string();
  t.codesign = (dir / "codesign").string();
  t.open = (dir / "open").string();
  // attach ... -mountpoint <m> <image>: the image is a tar file; detach empties the folder.
  write_script(t.hdiutil,
               "if [ \"$1\" = attach ]; then\n"
               "  shift; while [ $# -gt 1 ]; do [ \"$1\" = -mountpoint ] && m=\"$2\"; shift; done\n"
               "  tar -xf \"$1\" -C \"$m\" 2>/dev/null || { echo 'hdiutil: attach failed - image not recognized' >&2; exit 1; }\n"
               "elif [ \"$1\" = detach ] && [ -n \"$2\" ] && [ -d \"$2\" ]; then\n"
               "  find \"$2\" -mindepth 1 -maxdepth 1 -exec rm -rf {} +\n"
               "fi\n");
  // The target must not exist yet. `cp -R` would otherwise put the copy inside it, one level too
  // deep.
  write_script(t.ditto, "cp -R \"$1\" \"$2\"\n");
  write_script(t.codesign,
               "if [ \"$1\" = --verify ]; then\n"
               "  if [ -f \"$4/Contents/bad-signature\" ]; then echo \"$4: invalid signature (code or signature have been modified)\" >&2; exit 1; fi\n"
               "elif [ \"$1\" = -dv ]; then\n"
               "  echo \"Executable=$3/Contents/MacOS/App\" >&2\n"
               "  if [ -f \"$3/Contents/team\" ]; then echo \"TeamIdentifier=$(cat \"$3/Contents/team\")\" >&2; else echo 'TeamIdentifier=not set' >&2; fi\n"
               "fi\n");
  // Written whole under another name first: a test that sees the file reads all of it.
  std::string opened = (dir / "opened").string();
  write_script(t.open, "printf '%s\\n' \"$@\" > '" + opened + ".part' && /bin/mv '" + opened + ".part' '" + opened + "'\n");
  return t;
}

}  // namespace oz::test

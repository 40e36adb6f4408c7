/*
 * Runs outside programs with fork and exec, collecting their output through a pipe, and gives
 * tests short calls on a bridge whose files live in a temporary folder. Opening and saving go
 * through bridge calls by name, while the undo count reads the document itself under the bridge's
 * lock.
 */
#include "tests/editing/edit_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "document/model/pdf_model.h"

namespace oz::test {

namespace {

// Runs a checker and answers what it wrote to the streams kept (1 and/or 2); the others go nowhere.
std::string run_checker(const std::vector<std::string>& argv, bool keep_out, bool keep_err) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    int nowhere = ::open("/dev/null", O_WRONLY);
    dup2(keep_out ? fds[1] : nowhere, 1);
    dup2(keep_err ? fds[1] : nowhere, 2);
    close(fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if execvp fails; _exit keeps the child from running the test program's exit
    // handlers.
    _exit(127);
  }
  // The parent's own write end must go, or read would never meet the end of the output.
  close(fds[1]);
  std::string out;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, size_t(n));
  close(fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  return out;
}

}  // namespace

std::string checker_output(const std::vector<std::string>& argv) { return run_checker(argv, true, true); }

std::string readers_complaints(const std::filesystem::path& pdf) {
  std::string out;
  for (const char* reader : {"pdffonts", "pdfinfo"}) out += run_checker({reader, pdf.string()}, false, true);
  out += run_checker({"pdftotext", pdf.string(), "/dev/null"}, false, true);
  return out;
}

Record EditCalls::open(const std::string& bytes, const std::string& name) {
  auto file = dir.path() / name;
  write_bytes(file, bytes);
  return call("open_file", Record::array({file.string()}));
}

std::filesystem::path EditCalls::save_copy(const std::string& name) {
  auto file = dir.path() / name;
  Record saved = call("save_as", Record::array({file.string()}));
  EXPECT_FALSE(saved.contains("error")) << saved.dump();
  return file;
}

size_t EditCalls::undo_steps() {
  auto held = bridge->lock();
  return bridge->need_doc().undo_stack().size();
}

}  // namespace oz::test

#include "tests/editing/edit_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include "document/model/pdf_model.h"

namespace oz::test {

std::string checker_output(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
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

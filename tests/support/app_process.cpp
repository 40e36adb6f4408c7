/*
 * Runs the application as a child process, learns its port from the first line it prints, and
 * sends it calls over HTTP. The constructor does this in a fixed order: start, read the port, load
 * the page for its cookie; call() needs both port and cookie. Once the child has been waited for,
 * the pid goes back to -1, so stopping again or destroying the object afterwards signals nothing.
 */
#include "tests/support/app_process.h"
#include "tests/support/temp_dir.h"

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace oz::test {

namespace fs = std::filesystem;

namespace {

fs::path app_binary() { return binary_dir() / "orlenzo"; }

// Reads the banner line from the process's standard output and takes the port from it.
int read_port(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  const std::string marker = "http://127.0.0.1:";
  size_t at = line.find(marker);
  if (at == std::string::npos) throw std::runtime_error("no banner: " + line);
  return std::atoi(line.c_str() + at + marker.size());
}

}  // namespace

AppProcess::AppProcess(const fs::path& home) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string binary = app_binary().string();
  std::vector<std::string> env_text;
  // Leaves out the inherited HOME so that the child sees just the one added below.
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("HOME=", 0) != 0) env_text.push_back(*e);
  env_text.push_back("HOME=" + home.string());
  std::vector<char*> env;
  // The pointers lead into `env_text`, so it must be complete by now: growing it later could move
  // the strings.
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string serve = "--serve", zero = "0";
  char* argv[] = {binary.data(), serve.data(), zero.data(), nullptr};
  int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child holds its own copy of the write end. If this one stayed open, read_port would wait
  // forever for a child that died before its banner.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("could not start " + binary);
  }
  port_ = read_port(out[0]);
  close(out[0]);
  httplib::Client client("127.0.0.1", port_);
  auto page = client.Get("/index.html");
  if (!page) throw std::runtime_error("the page did not load");
  std::string set_cookie = page->get_header_value("Set-Cookie");
  // Keeps the name=value part and drops the attributes after the first semicolon.
  cookie_ = set_cookie.substr(0, set_cookie.find(';'));
}

AppProcess::~AppProcess() {
  if (pid_ > 0) stop();
}

Record AppProcess::call(const std::string& name, const Record& args) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(120, 0);
  httplib::Headers headers{{"Cookie", cookie_}, {"Origin", "http://127.0.0.1:" + std::to_string(port_)}};
  auto res = client.Post(("/api/" + name).c_str(), headers, args.dump(), "application/json");
  if (!res || res->status != 200) throw std::runtime_error("call " + name + " failed");
  return Record::parse(res->body);
}

int AppProcess::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // This is the raw status from waitpid, to be read with macros such as WIFEXITED.
  return status;
}

void AppProcess::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace oz::test

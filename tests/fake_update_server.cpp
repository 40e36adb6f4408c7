// The fake update service as a program, for the page's browser tests. It prints
//   update http://127.0.0.1:PORT
// and runs until it is stopped. An argument sets the version its documents announce.
#include <csignal>
#include <cstdio>

#include <unistd.h>

#include "tests/support/fake_update.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void on_signal(int) { stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  oz::test::FakeUpdate service;
  if (argc > 1) service.version = argv[1];
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  std::printf("update %s\n", service.url("").c_str());
  std::fflush(stdout);
  while (!stop) pause();
  return 0;
}

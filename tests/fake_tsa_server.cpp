// The fake time-stamp service as a program, for the page's browser tests. It prints
//   tsa http://127.0.0.1:PORT/tsr
// and runs until it is stopped. Its argument is the folder for the test TSA's files.
#include <csignal>
#include <cstdio>

#include <unistd.h>

#include "tests/support/fake_tsa.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void on_signal(int) { stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  oz::test::FakeTsa tsa(argv[1]);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  std::printf("tsa %s\n", tsa.url().c_str());
  std::fflush(stdout);
  while (!stop) pause();
  return 0;
}

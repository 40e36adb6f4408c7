// The application: start-up, then the window (or developer mode).
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/prompts.h"
#include "base/child_work.h"
#include "document/fonts/font_index.h"
#include "document/mupdf/freed_memory.h"
#include "app/app_window.h"
#include "app/compose.h"
#include "shell/startup/brand.h"
#include "shell/bridge/dev_server.h"
#include "shell/startup/files_from_os.h"
#include "shell/instance/instance.h"
#include "shell/files/places.h"
#include "shell/memory/undo_folders.h"
#include "base/log.h"

namespace {

constexpr int DEFAULT_PORT = 8765;

oz::DevServer* g_server = nullptr;  // for the interrupt handler only

void stop_on_signal(int) {
  if (g_server) g_server->stop();
}

int serve(int port, std::vector<std::filesystem::path> start_files) {
  auto bridge = oz::make_bridge(std::move(start_files));
  oz::DevServer server(*bridge, oz::ui_dir());
  int bound = server.bind(port);
  if (bound < 0) {
    std::fprintf(stderr, "%s: port %d on 127.0.0.1 is in use (or can't be used) - is it already running?\n",
                 oz::brand().name.c_str(), port);
    return 1;
  }
  g_server = &server;
  bridge->hooks.quit = [&server] { server.stop(); };
  std::signal(SIGINT, stop_on_signal);
  std::signal(SIGTERM, stop_on_signal);
  std::printf("%s\n", oz::dev_banner(oz::brand().name, bound).c_str());
  std::fflush(stdout);
  server.listen();
  bridge->hooks.quit = [] {};
  g_server = nullptr;
  for (auto& quit : bridge->hooks.at_quit) quit();
  return 0;
}

int parse_port(const char* text) {
  char* end = nullptr;
  long port = std::strtol(text, &end, 10);
  if (!end || end == text || *end || port < 0 || port > 65535) return -1;
  return int(port);
}

int serve_instead(const char* why, std::vector<std::filesystem::path> start_files) {
  std::printf("%s: %s - starting developer mode instead\n", oz::brand().name.c_str(), why);
  std::fflush(stdout);
  return serve(DEFAULT_PORT, std::move(start_files));
}

bool has_arg(const std::vector<std::string>& args, const char* wanted) {
  for (const auto& a : args)
    if (a == wanted) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  oz::tune_allocator();  // before any thread starts
  oz::ensure_config_dir();
  oz::log().attach_file(oz::log_file());
  // The installed-font index keeps its cache in the data folder.
  oz::configure_font_places({oz::default_font_folders(), oz::config_dir()});
  // A copy started to lay out one file does only that.
  oz::answer_child_job_if_asked(argc, argv);
  oz::clear_stale_undo_folders();
  // The instructions file is part of the program: without it nothing starts.
  try {
    oz::ai::prompts();
  } catch (const oz::ai::PromptsError& e) {
    oz::log().error(std::string("can't start: ") + e.what());
    std::fprintf(stderr, "%s: %s\n", oz::brand().name.c_str(), e.what());
    return 1;
  }

  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--serve") {
    int port = args.size() > 1 ? parse_port(args[1].c_str()) : DEFAULT_PORT;
    if (port < 0) {
      std::fprintf(stderr, "usage: %s --serve [port [file...]]\n", argv[0]);
      return 2;
    }
    // Files after the port open as the window opens them, so a start with files can be tried here.
    std::vector<std::string> files(args.begin() + std::min<size_t>(2, args.size()), args.end());
    return serve(port, oz::start_files_from(files));
  }
  std::vector<std::filesystem::path> start_files = oz::start_files_from(args);
  // A copy is already running: it opens the files, and this one ends here.
  if (oz::single_copy_mode() && oz::hand_off(start_files)) return 0;
  // With no display there can be no window: the same page and calls over HTTP instead.
  if (!oz::display_available()) return serve_instead("no display found", start_files);

  auto bridge = oz::make_bridge(start_files);
  oz::AppWindowOptions options{oz::ui_dir(), has_arg(args, "--debug")};
  if (!oz::run_window(*bridge, options)) return serve_instead("the display can't be opened", start_files);
  for (auto& quit : bridge->hooks.at_quit) quit();
  // Detached jobs may still be running: end here, without tearing down what they use.
  std::fflush(nullptr);
  std::_Exit(0);
}

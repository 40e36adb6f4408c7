// The application's window over the bridge: made, shown and run until it closes.
#pragma once

#include <filesystem>

namespace oz {

class Bridge;

struct AppWindowOptions {
  std::filesystem::path page_dir;  // the page's folder: ui beside the program
  bool debug = false;              // --debug: the web inspector
};

// True when there is a display to show a window on.
bool display_available();

// Sets up GTK, makes the window with the page, sets it as the bridge's window and runs
// until it has closed (this thread becomes the GTK thread). Answers false when no window
// could be made (GTK found no display).
bool run_window(Bridge& bridge, const AppWindowOptions& options);

}  // namespace oz

// The application's one window: a WebKitGTK view showing the page from the fixed address
// orlenzo://app/, with one script message channel to the application.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/main_queue.h"

namespace oz::platform {

// The page's own address: the same every run, so the page's local storage lasts.
inline constexpr const char* PAGE_ORIGIN = "orlenzo://app";

struct WindowOptions {
  std::string title;
  int width = 1320;
  int height = 860;
  int min_width = 900;
  int min_height = 600;
  std::string background = "#eceae6";
  std::filesystem::path page_dir;     // served as orlenzo://app/
  std::filesystem::path storage_dir;  // the web view's lasting storage
  std::string channel = "orlenzo";    // window.webkit.messageHandlers.<channel>
  std::string page_script;            // run in the page before its own scripts
  bool debug = false;                 // the web inspector
};

// Answers one page message with a JSON text; callable from any thread, once.
using Reply = std::function<void(const std::string& json)>;

struct WindowHandlers {
  // A message from the page's own origin (GTK thread; answer through the reply).
  std::function<void(const std::string& message, Reply reply)> message;
  // The person or the page asked to close (GTK thread); the window stays until close().
  std::function<void()> close_request;
  // Files dropped on the page, as full paths (GTK thread).
  std::function<void(std::vector<std::string> paths)> drop;
};

class WebWindow {
 public:
  // GTK must be set up (gtk_init_check) on this thread, which becomes the GTK thread.
  WebWindow(WindowOptions options, WindowHandlers handlers);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  // GTK thread: shows the window with the page and runs until the window is gone.
  void run();

  // Any thread. After the window has gone these do nothing.
  void run_script(std::string script);
  void close();     // closes without asking
  void restore();   // un-minimised
  void to_front();  // restored, shown and on top of other windows for 0.6 seconds
  void set_fullscreen(bool on);

  // Any thread; from a worker they run on the GTK thread while the caller waits.
  // Closed dialogs (or a window that has gone) answer nothing.
  std::vector<std::filesystem::path> open_dialog(const std::vector<FileKinds>& kinds, bool many);
  std::optional<std::filesystem::path> save_dialog(const std::filesystem::path& folder, const std::string& name,
                                                   const std::vector<FileKinds>& kinds);
  std::optional<std::filesystem::path> folder_dialog();
  bool ask_yes_no(const std::string& title, const std::string& text);

  MainQueue& main_queue() { return queue_; }

  struct Gtk;  // GTK's objects, known only to the implementation

 private:
  MainQueue queue_;
  std::unique_ptr<Gtk> gtk_;
};

// The full paths of the file:// addresses among dropped URIs.
std::vector<std::string> file_paths_from_uris(const std::vector<std::string>& uris);

// True for an address the window may show: the page's own, or an empty frame.
bool allowed_address(const std::string& uri);

}  // namespace oz::platform

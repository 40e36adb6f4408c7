// The bridge in the window: the page's script API, page messages answered on worker
// threads, and the window as the bridge sees it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/web_window.h"
#include "shell/startup/page_window.h"
#include "base/record.h"

namespace oz {

class Bridge;

class WindowBridge : public PageWindow {
 public:
  explicit WindowBridge(std::shared_ptr<platform::WebWindow> window) : window_(std::move(window)) {}

  void callback(const std::string& name, const Record& argument) override;
  std::vector<std::filesystem::path> open_dialog(const std::vector<FileFilter>& filters, bool many) override;
  std::optional<std::filesystem::path> save_dialog(const std::filesystem::path& folder, const std::string& name,
                                                   const std::vector<FileFilter>& filters) override;
  std::optional<std::filesystem::path> folder_dialog() override;
  bool ask_yes_no(const std::string& title, const std::string& text) override;
  void set_fullscreen(bool on) override { window_->set_fullscreen(on); }
  bool copy_png(const std::string& png) override;

  platform::WebWindow& window() { return *window_; }

 private:
  std::shared_ptr<platform::WebWindow> window_;
};

// The script that gives the page its API, `window.orlenzo`:
//   orlenzo.call(name, args)          -> Promise of the call's record
//   orlenzo.tab_call(tab, name, args) -> Promise of the record of `name` for that tab
std::string page_api_script(const std::string& channel);

// The script that runs one of the page's callbacks ("window.progress", "toast",
// "Tabs.closeKey") with the argument (none when null), when the page has it.
std::string callback_script(const std::string& name, const Record& argument);

// Answers one page message {"name": call, "args": [...]} with the record's JSON text.
std::string answer_page_message(Bridge& bridge, const std::string& message);

// Files handed over by the system: restores the window and hands them to the page's
// window.onFilesOpened. Answers false when there is no window.
bool open_from_os(Bridge& bridge, const std::vector<std::string>& paths);

// Files dropped on the page go to the page's window.onFilesDropped.
void files_dropped(Bridge& bridge, const std::vector<std::string>& paths);

}  // namespace oz

// The running copy's listener in the window: files that a later copy hands over reach the
// page as dropped files, and the window comes to the front.
#pragma once

#include <memory>

#include "platform/web_window.h"
#include "shell/instance/instance.h"

namespace oz {

// None when listening fails (logged; the application runs without it).
std::unique_ptr<Listener> listen_for_other_copies(std::shared_ptr<platform::WebWindow> window);

}  // namespace oz

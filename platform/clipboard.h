// The window's GTK clipboard.
#pragma once

#include <string>

#include "platform/main_queue.h"

namespace oz::platform {

// Puts a PNG picture on the clipboard (offered to other programs as image/png and the other
// picture types GTK knows), on the GTK thread. False when the bytes aren't a picture or the
// window has gone.
bool copy_png_to_clipboard(MainQueue& queue, const std::string& png);

}  // namespace oz::platform

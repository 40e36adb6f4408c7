// The thread that runs GTK: the window's own, or, in a program without a window (developer
// mode), one started here the first time it is needed, when a display opens (once per process).
#pragma once

#include <optional>

#include "platform/main_queue.h"

namespace oz::platform {

// The window hands its queue over when it is made (on the GTK thread).
void use_window_queue(const MainQueue& queue);

// The queue of the thread that runs GTK; none when there is no window and no display opens.
// A window that has gone leaves a closed queue.
std::optional<MainQueue> gtk_queue();

}  // namespace oz::platform

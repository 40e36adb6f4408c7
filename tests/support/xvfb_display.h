// A private X server for tests that need a display, shared by the whole test process.
#pragma once

#include <string>

namespace oz::test {

// Starts Xvfb once (it picks a free display number and dies with this process), sets DISPLAY
// and keeps GTK off the session and accessibility buses. Empty when Xvfb is missing or
// didn't start.
std::string private_display();

}  // namespace oz::test

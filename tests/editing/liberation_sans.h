// The installed Liberation Sans the text tests embed.
#pragma once

namespace oz::test {

inline constexpr const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

}  // namespace oz::test

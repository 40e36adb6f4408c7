#include "tests/scan/phone/phone_fixtures.h"

namespace oz::test {

// The callbacks hold the tray by reference, so it must outlive the server that gets them.
PhoneTray tray_pieces(PhoneTrayStandIn& tray) {
  return PhoneTray{tray.folder(), [&tray](const std::filesystem::path& photo) { tray.add(photo); },
                   [&tray] { return tray.pages(); }, [&tray](const std::string& notice) { tray.stopped(notice); }};
}

PhoneServerOptions on_loopback() {
  PhoneServerOptions options;
  options.loopback_host = "127.0.0.1";
  return options;
}

int photo_files(const std::filesystem::path& folder) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind("phone_", 0) == 0) ++n;
  return n;
}

}  // namespace oz::test

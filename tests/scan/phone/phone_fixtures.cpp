#include "tests/scan/phone/phone_fixtures.h"

#include <zlib.h>

namespace oz::test {

PhoneTray tray_pieces(PhoneTrayStandIn& tray) {
  return PhoneTray{tray.folder(), [&tray](const std::filesystem::path& photo) { tray.add(photo); },
                   [&tray] { return tray.pages(); }, [&tray](const std::string& notice) { tray.stopped(notice); }};
}

PhoneServerOptions on_loopback() {
  PhoneServerOptions options;
  options.loopback_host = "127.0.0.1";
  return options;
}

namespace {

std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16 & 255), char(v >> 8 & 255), char(v & 255)};
}

std::string chunk(const std::string& type, const std::string& data) {
  std::string typed = type + data;
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
  return be32(std::uint32_t(data.size())) + typed + be32(std::uint32_t(crc));
}

}  // namespace

std::string png_declaring(std::uint32_t width, std::uint32_t height) {
  std::string ihdr = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", std::string(64, '\0')) +
         chunk("IEND", "");
}

int photo_files(const std::filesystem::path& folder) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind("phone_", 0) == 0) ++n;
  return n;
}

}  // namespace oz::test

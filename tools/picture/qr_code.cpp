/*
 * Turns typed text into a black-on-white PNG of a QR code. qr_task checks the text and derives the
 * file name from it; make_qr then encodes the text, paints the modules as squares of whole pixels
 * into a grey buffer, and lets libvips compress that to PNG before it goes to disk.
 */
#include "tools/picture/qr_code.h"

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "document/pictures/image_open.h"
#include "tools/out_path.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

struct QrFree {
  void operator()(QRcode* code) const noexcept { QRcode_free(code); }
};
using QrPtr = std::unique_ptr<QRcode, QrFree>;

// Version 0 lets the library pick the smallest symbol that holds the text at error correction
// level M. It reports text too long for any symbol through ERANGE, which becomes a message for the
// user; other failures stay internal errors.
QrPtr encode(const std::string& text) {
  // 8-bit mode keeps every byte of the text as it is (UTF-8 included).
  QrPtr code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M));
  if (!code && errno == ERANGE) throw ToolError("That text is too long for a QR code.");
  if (!code) throw std::runtime_error("the QR encoder failed");
  return code;
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

fs::path make_qr(const std::string& text, const fs::path& target, int size) {
  QrPtr code = encode(text);
  int modules = code->width;
  // The 8 extra modules are the blank margin, 4 on each side, that the QR standard asks for. With
  // size 600 within the cap and 25 modules, a cell is 600 / 33 = 18 pixels and the side 594. A
  // cell is at least one pixel, so a very small size gives a picture larger than asked.
  int cell = std::max(1, std::min(size, kMaxQrSide) / (modules + 8));
  int side = cell * (modules + 8);
  std::vector<unsigned char> pixels(size_t(side) * side, 255);
  for (int r = 0; r < modules; ++r)
    for (int c = 0; c < modules; ++c) {
      // Only the lowest bit tells black from white; libqrencode keeps other facts about the module
      // in the higher ones.
      if (!(code->data[r * modules + c] & 1)) continue;
      for (int y = (r + 4) * cell; y < (r + 5) * cell; ++y)
        std::fill_n(pixels.begin() + size_t(y) * side + (c + 4) * cell, cell, 0);
    }
  ensure_vips();
  // libvips uses this memory without copying it, so `pixels` must live until the PNG is written.
  vips::VImage picture = vips::VImage::new_from_memory(pixels.data(), pixels.size(), side, side, 1, VIPS_FORMAT_UCHAR);
  void* png = nullptr;
  size_t length = 0;
  picture.write_to_buffer(".png", &png, &length);
  std::unique_ptr<void, decltype(&g_free)> owned(png, &g_free);
  write_file_atomic(target, std::string_view(static_cast<const char*>(png), length));
  return target;
}

// Keeps what follows the last "//", so a web address loses its scheme, and turns each run of other
// characters into one underscore: "Menu: table 5!" gives "Menu_table_5".
std::string qr_file_name(const std::string& text) {
  size_t slashes = text.rfind("//");
  std::string tail = slashes == std::string::npos ? text : text.substr(slashes + 2);
  std::string name;
  for (char c : tail) {
    if (ascii_alnum(c))
      name += c;
    else if (name.empty() || name.back() != '_')
      name += '_';
  }
  // Cutting comes before trimming, so an underscore left at the cut goes too. Text without ASCII
  // letters or digits ends up empty and is named "code".
  name = name.substr(0, 30);
  size_t begin = name.find_first_not_of('_');
  name = begin == std::string::npos ? "" : name.substr(begin, name.find_last_not_of('_') - begin + 1);
  return "QR code - " + (name.empty() ? "code" : name) + ".png";
}

Paths qr_task(const Paths&, const Record& options, const Progress& progress) {
  std::string text = trimmed(text_option(options, "text"));
  if (text.empty()) throw ToolError("Type the web address or text to put in the QR code.");
  fs::path folder = text_option(options, "outdir", ".");
  fs::create_directories(folder);
  std::string name = qr_file_name(text);
  fs::path target = out_path(folder / name, options, "", ".png");
  make_qr(text, target, int_option(options, "size", 600));
  progress("-> " + target.filename().string());
  return {target};
}

}  // namespace oz

/*
 * Re-encodes pictures one after another: each file with a picture extension is opened, encoded in
 * memory and written out, and other files are passed over silently. The options are read before
 * the loop, so an unknown format throws before anything is written. Compressing is the same
 * conversion with the format forced to JPG.
 */
#include "tools/picture/image_convert.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

#include "base/files.h"
#include "document/pictures/image_open.h"
#include "tools/extensions.h"
#include "tools/out_path.h"
#include "tools/picture/picture_save.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// The keys are also the names encode_picture compares with, so a format added here needs a branch
// there.
const std::map<std::string, std::string> kExtensionOf = {
    {"JPG", ".jpg"}, {"PNG", ".png"}, {"WEBP", ".webp"}, {"BMP", ".bmp"}, {"TIFF", ".tif"}};

std::string ascii_upper(std::string text) {
  // The unsigned char parameter matters: toupper is undefined for the negative values a plain char
  // can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

}  // namespace

Paths image_convert(const Paths& files, const Record& options, const Progress& progress) {
  std::string format = ascii_upper(text_option(options, "format", "JPG"));
  auto ext = kExtensionOf.find(format);
  if (ext == kExtensionOf.end()) throw std::invalid_argument("unknown picture format " + format);
  int max_px = int_option(options, "max_px", 0);
  int quality = std::clamp(int_option(options, "quality", 85), 1, 95);
  Paths written;
  for (const fs::path& file : files) {
    if (!IMAGE_EXTS.count(lower_extension(file))) continue;
    vips::VImage picture = open_first_frame(file, max_px);
    std::string bytes = encode_picture(picture, format, quality);
    fs::path target = out_path(file, options, "", ext->second);
    write_file_atomic(target, bytes);
    written.push_back(target);
    progress(file.filename().string() + " -> " + target.filename().string() + "  (" +
             std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + ")");
  }
  return written;
}

Paths image_compress(const Paths& files, const Record& options, const Progress& progress) {
  // Works on a copy, so the caller's options keep their format; options that aren't an object are
  // replaced by an empty one that can take the key.
  Record jpeg = options.is_object() ? options : Record::object();
  jpeg["format"] = "JPG";
  return image_convert(files, jpeg, progress);
}

}  // namespace oz

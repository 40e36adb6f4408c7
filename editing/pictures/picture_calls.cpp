// Viewing, copying and saving a page's pictures: read under the bridge lock, slow work after.
#include "editing/pictures/picture_calls.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>

#include "base/errors.h"
#include "base/files.h"
#include "base/path_args.h"
#include "base/text.h"
#include "document/pictures/picture_png.h"
#include "editing/edit_result.h"
#include "editing/pictures/picture_image.h"
#include "editing/pictures/picture_list.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_calls.h"
#include "shell/files/save_target.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// 12 MiB (12 * 1024 * 1024). A picture goes to the viewer unreduced when its bytes stay within
// this and neither side is above VIEW_MAX_PX.
constexpr size_t VIEW_MAX_BYTES = 12582912;
constexpr int VIEW_MAX_PX = 4000;
constexpr const char* NO_CLIPBOARD = "Copying pictures isn't available on this computer - use Save picture instead.";

// What a call needs once it lets go of the bridge lock: the entry and the picture's bytes are held
// here by value.
struct Taken {
  PageImage entry;
  PictureBytes picture;
  int listed_before = 0;  // listed pictures with k not above this one
};

// A missing argument becomes a null record, which find_picture takes as nothing to check against.
Record optional(const Args& args, size_t i) { return args.has(i) ? args.at(i) : Record(); }

// Must run under the bridge lock, as it reads the model. Arguments 0 to 2 are the page, the
// picture's k and its xref; the place of the box varies, because picture_save has a path at 3 and
// so takes the box at 4.
Taken take(Bridge& bridge, const Args& args, size_t rect_at) {
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  PageImage entry = find_picture(model, i, args.at(1), optional(args, 2), optional(args, rect_at));
  Taken taken{entry, picture_bytes(model, i, entry), 0};
  // Adds one for each listed picture up to and including this one: with k 0, 2 and 5 listed,
  // picture 5 gets 3. That gives a number without gaps for the proposed file name, where k itself
  // may skip.
  for (const PageImage& p : page_images(model, i)) taken.listed_before += p.listed && p.k <= entry.k;
  return taken;
}

// The reduced copy for the viewer: JPEG for RGB or grey, else RGBA PNG.
std::string viewer_src(const PictureBytes& picture, bool& smaller) {
  smaller = picture.bytes.size() > VIEW_MAX_BYTES || std::max(picture.w, picture.h) > VIEW_MAX_PX;
  if (!smaller) return data_url(picture.bytes, picture.mime);
  // Fits the copy into a square of VIEW_MAX_PX, so 8000 x 6000 becomes 4000 x 3000. Size "down"
  // keeps a small picture with heavy bytes from being enlarged, and no_rotate ignores an
  // orientation tag, so the copy has the same way up as the w and h reported with it.
  auto fit = vips::VImage::option()->set("height", VIEW_MAX_PX)->set("size", VIPS_SIZE_DOWN)->set("no_rotate", true);
  vips::VImage copy;
  if (picture.image) {
    copy = picture.image->thumbnail_image(VIEW_MAX_PX, fit);
  } else {
    // JPEG shrinks while it is decoded, so a huge photo is never decoded at full size.
    VipsBlob* blob = vips_blob_new(nullptr, picture.bytes.data(), picture.bytes.size());
    // The blob was made without a free function, so it only borrows picture.bytes, but the blob
    // itself has to be released on both the normal and the throwing path.
    try {
      // libvips works lazily; copy_memory forces the decoding now, while the blob still exists.
      copy = vips::VImage::thumbnail_buffer(blob, VIEW_MAX_PX, fit).copy_memory();
    } catch (...) {
      vips_area_unref(VIPS_AREA(blob));
      throw;
    }
    vips_area_unref(VIPS_AREA(blob));
  }
  // JPEG has no alpha channel, so a copy with transparency goes out as PNG.
  bool plain = !copy.has_alpha() && (copy.bands() == 1 || copy.bands() == 3);
  if (plain) return data_url(jpeg_of(copy, 90), "image/jpeg");
  return data_url(png_of(as_rgb(copy, true)), "image/png");
}

// Truncates and overwrites the target directly, with no temporary file, so a failure part way
// leaves a partial file behind.
void write_picture_in_place(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Closing flushes the last bytes, and a failure there sets the stream's state as well. The one
  // test after it therefore covers opening, writing and flushing.
  out.close();
  if (!out) throw std::system_error(errno ? errno : EIO, std::generic_category(), file.string());
}

// The chosen name keeps a picture extension of its own; any other becomes the picture's.
fs::path picture_file(fs::path file, const std::string& ext) {
  // With ".png" as the picture's extension, "photo" and "photo.gif" both become photo.png, while
  // "photo.jpeg" is kept and picture_save converts the bytes to match.
  std::string have = lower_extension(file);
  if (have != ".png" && have != ".jpg" && have != ".jpeg") file.replace_extension(ext);
  return file;
}

}  // namespace

Record picture_get(Bridge& bridge, const Args& args) {
  args.at_most(4);
  auto held = bridge.lock();
  Taken taken = take(bridge, args, 3);
  const PictureBytes& picture = taken.picture;
  bool smaller = false;
  std::string src = viewer_src(picture, smaller);
  // A floor of one point avoids dividing by zero for a picture with no visible width. The dpi
  // below is pixels per inch of shown width: 1500 pixels over 360 points give 300.
  double box_w = std::max(taken.entry.shown.width(), 1.0);
  return {{"src", src},
          {"w", picture.w},
          {"h", picture.h},
          {"smaller", smaller},
          {"mime", picture.mime},
          {"bytes", picture.bytes.size()},
          {"dpi", std::nearbyint(picture.w / box_w * 72)},
          {"inline", taken.entry.xref == 0}};
}

Record picture_copy(Bridge& bridge, const Args& args) {
  args.at_most(4);
  PictureBytes picture;
  {
    // The inner scope ends the lock before the PNG encoding and the clipboard, so other calls
    // don't wait for them.
    auto held = bridge.lock();
    picture = take(bridge, args, 3).picture;
  }
  PageWindow* window = bridge.window();
  if (!window) throw UserError(NO_CLIPBOARD);
  std::string png = picture.mime == "image/png" ? picture.bytes : png_of(as_rgb(pixels_of(picture), false));
  if (!window->copy_png(png)) throw UserError(NO_CLIPBOARD);
  return {{"status", "Picture copied (" + std::to_string(picture.w) + " \u00d7 " + std::to_string(picture.h) +
                         " pixels). Paste it into a message, a document or a photo editor."}};
}

Record picture_save(Bridge& bridge, const Args& args) {
  args.at_most(5);
  std::optional<std::string> given = optional_path_arg(args, 3);
  auto held = bridge.lock();
  Taken taken = take(bridge, args, 4);
  // take has already accepted this argument as a page index.
  int i = int(args.integer(0));
  std::string ext = taken.picture.mime == "image/jpeg" ? ".jpg" : ".png";
  fs::path base = derived_base(bridge);
  // The number is at least 1, since a picture that isn't listed, with no listed one before it,
  // counts 0.
  std::string proposed = base.filename().string() + " - picture p" + std::to_string(i + 1) + "-" +
                         std::to_string(std::max(taken.listed_before, 1)) + ext;
  // Everything read from the bridge's document is in local values by now. The dialog can stay open
  // for long and the conversion is slow, so neither should hold the lock.
  held.unlock();
  fs::path target;
  if (given) {
    target = fs::path(*given);
    // A page-sent path is taken only as a full path, never relative to wherever the app runs.
    if (!target.is_absolute() || !target.has_filename()) throw UserError("Choose a full path to save the picture to.");
  } else {
    PageWindow* window = bridge.window();
    if (!window) return {{"error", "Saving a picture needs the app window."}};
    fs::path folder = base.parent_path();
    FileFilter filter = ext == ".jpg" ? FileFilter{"JPEG pictures (*.jpg)", {"*.jpg"}} : FileFilter{"PNG pictures (*.png)", {"*.png"}};
    // The dialog gets the same extension rule through the callback, so it can work with the name
    // that will really be written.
    auto chosen = choose_save_target(*window, folder, unique(folder / proposed).filename().string(), {filter},
                                     [&](const fs::path& file) { return picture_file(file, ext); });
    if (!chosen) return {{"cancelled", true}};
    target = *chosen;
  }
  // A path sent by the page hasn't been through the rule yet. For a name from the dialog, a second
  // pass changes nothing.
  target = picture_file(target, ext);
  std::string want = lower_extension(target);
  std::string bytes = taken.picture.bytes;
  bool want_jpeg = want != ".png";
  // Bytes are converted only when the chosen extension and the stored format disagree: a JPEG
  // saved as .jpeg is written byte for byte, while one saved as .png is decoded and encoded anew.
  if (want_jpeg != (taken.picture.mime == "image/jpeg")) {
    vips::VImage pixels = pixels_of(taken.picture);
    bytes = want_jpeg ? jpeg_of(as_rgb(pixels, false), 92) : png_of(pixels);
  }
  need_folder_of(target);
  write_picture_in_place(target, bytes);
  return {{"saved", target.string()}, {"status", "Picture saved as " + target.filename().string() + "."}};
}

void add_picture_calls(CallTable& calls) {
  // Just the first pair spells out its type and the braced ones take it over, so the functions
  // listed must share one signature.
  for (auto [name, fn] : {std::pair{"picture_get", &picture_get}, {"picture_copy", &picture_copy},
                          {"picture_save", &picture_save}, {"picture_replace", &picture_replace}})
    calls.add({name, "PicturesMixin", Wrapper::safe, fn});
}

}  // namespace oz

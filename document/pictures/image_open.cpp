#include "document/pictures/image_open.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/files.h"
#include "document/pictures/picture_errors.h"

namespace oz {

namespace {

constexpr const char* CANNOT_IDENTIFY = "cannot identify image file";

struct HeifContext {
  heif_context* ctx = heif_context_alloc();
  ~HeifContext() { heif_context_free(ctx); }
};
struct HeifHandle {
  heif_image_handle* handle = nullptr;
  ~HeifHandle() {
    if (handle) heif_image_handle_release(handle);
  }
};
struct HeifImage {
  heif_image* image = nullptr;
  ~HeifImage() {
    if (image) heif_image_release(image);
  }
};

void heif_check(heif_error error) {
  if (error.code != heif_error_Ok) throw PictureUnreadable(std::string(CANNOT_IDENTIFY) + ": " + error.message);
}

vips::VImage upright(vips::VImage frame) {
  try {
    return frame.autorot();
  } catch (const vips::VError&) {
    return frame;  // a broken orientation tag leaves the picture as read
  }
}

}  // namespace

// libheif applies the file's rotation and mirroring itself, so nothing more is turned.
vips::VImage open_heif(const std::filesystem::path& path, double max_pixels) {
  HeifContext context;
  heif_check(heif_context_read_from_file(context.ctx, path.c_str(), nullptr));
  HeifHandle handle;
  heif_check(heif_context_get_primary_image_handle(context.ctx, &handle.handle));
  double declared = double(heif_image_handle_get_width(handle.handle)) * heif_image_handle_get_height(handle.handle);
  if (declared > max_pixels) throw PictureUnreadable(std::string(CANNOT_IDENTIFY) + ": too many pixels");
  bool alpha = heif_image_handle_has_alpha_channel(handle.handle);
  HeifImage image;
  heif_check(heif_decode_image(handle.handle, &image.image, heif_colorspace_RGB,
                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr));
  int width = heif_image_get_width(image.image, heif_channel_interleaved);
  int height = heif_image_get_height(image.image, heif_channel_interleaved);
  int stride = 0;
  const uint8_t* data = heif_image_get_plane_readonly(image.image, heif_channel_interleaved, &stride);
  if (!data || width <= 0 || height <= 0) throw PictureUnreadable(CANNOT_IDENTIFY);
  int bands = alpha ? 4 : 3;
  std::vector<uint8_t> packed(size_t(width) * height * bands);
  for (int y = 0; y < height; ++y)
    std::copy_n(data + size_t(y) * stride, size_t(width) * bands, packed.data() + size_t(y) * width * bands);
  VipsImage* copied = vips_image_new_from_memory_copy(packed.data(), packed.size(), width, height, bands, VIPS_FORMAT_UCHAR);
  if (!copied) throw PictureUnreadable(CANNOT_IDENTIFY);
  return vips::VImage(copied, vips::STEAL).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

void ensure_vips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("orlenzo")) throw std::runtime_error("the image library could not start");
  });
}

void refuse_too_many_pixels(double width, double height) {
  if (width <= 0 || height <= 0 || width * height > kMaxPicturePixels)
    throw PictureUnreadable(std::string(CANNOT_IDENTIFY) + ": too many pixels");
}

namespace {

bool larger_than(const vips::VImage& picture, int max_px) { return max_px > 0 && std::max(picture.width(), picture.height()) > max_px; }

vips::VImage fitted(const vips::VImage& picture, int max_px) {
  if (!larger_than(picture, max_px)) return picture;
  return picture.thumbnail_image(max_px, vips::VImage::option()->set("height", max_px)->set("size", VIPS_SIZE_DOWN));
}

// Only the header is read: the pixels are decoded later, and only as far as asked for.
// A picture cut short fails when its pixels are read, as the phone's upload refuses it,
// rather than showing as whole with its missing part blank.
vips::VImage declared(const std::filesystem::path& path, vips::VOption* options) {
  vips::VImage header = vips::VImage::new_from_file(path.c_str(), options->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
  refuse_too_many_pixels(header.width(), header.height());
  return header;
}

// Shrunk as it is decoded (JPEG at 1/2, 1/4, 1/8 already in the loader), turned upright.
vips::VImage shrunk_on_load(const std::filesystem::path& path, int max_px) {
  return vips::VImage::thumbnail(path.c_str(), max_px,
                                 vips::VImage::option()->set("height", max_px)->set("size", VIPS_SIZE_DOWN)->set(
                                     "fail_on", VIPS_FAIL_ON_TRUNCATED));
}

vips::VImage one_frame(const std::filesystem::path& path, const vips::VImage& header, int max_px) {
  if (larger_than(header, max_px)) return shrunk_on_load(path, max_px);
  return upright(vips::VImage::new_from_file(path.c_str(), vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED)));
}

}  // namespace

namespace {

int declared_frames(const vips::VImage& header) {
  return header.get_typeof("n-pages") ? std::max(1, header.get_int("n-pages")) : 1;
}

int frames_to_take(const vips::VImage& header, int declared) {
  double per_frame = std::max(1.0, double(header.width()) * header.height());
  return std::clamp(int(kMaxPicturePixels / per_frame), 1, std::min(declared, kMaxFrames));
}

// Loading frame n alone decodes every GIF frame before it again (each is drawn over the
// last), and walks a TIFF's directories from the first: the frames are read once, as one strip
// from top to bottom, when they share a size.
bool read_as_strip(const vips::VImage& header) {
  if (!header.get_typeof("vips-loader")) return false;
  // Turning a frame upright needs all of it, which a strip read once from the top can't give.
  if (header.get_typeof("orientation") && header.get_int("orientation") > 1) return false;
  std::string loader = header.get_string("vips-loader");
  for (const char* kind : {"gifload", "webpload", "tiffload"})
    if (loader.rfind(kind, 0) == 0) return true;
  return false;
}

void each_strip_frame(const vips::VImage& strip, int count, int max_px,
                      const std::function<void(const vips::VImage&)>& take) {
  int height = strip.get_typeof("page-height") ? strip.get_int("page-height") : strip.height() / count;
  for (int frame = 0; frame < count; ++frame)
    take(fitted(strip.crop(0, frame * height, strip.width(), height), max_px));
}

}  // namespace

FramesTaken each_image_frame(const std::filesystem::path& path, int max_px,
                             const std::function<void(const vips::VImage&)>& take) {
  ensure_vips();
  std::string ext = lower_extension(path);
  if (ext == ".heic" || ext == ".heif") {
    take(fitted(open_heif(path), max_px));
    return {1, 1};
  }
  try {
    vips::VImage first = declared(path, vips::VImage::option()->set("access", "sequential"));
    int pages = declared_frames(first);
    if (pages <= 1) {
      take(one_frame(path, first, max_px));
      return {1, 1};
    }
    int count = frames_to_take(first, pages);
    if (read_as_strip(first)) {
      std::optional<vips::VImage> strip;
      try {
        strip = vips::VImage::new_from_file(
            path.c_str(),
            vips::VImage::option()->set("n", count)->set("access", "sequential")->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
      } catch (const vips::VError&) {
        // Pages of different sizes: each on its own below.
      }
      if (strip) {
        each_strip_frame(*strip, count, max_px, take);
        return {count, pages};
      }
    }
    double pixels = 0;
    int taken = 0;
    for (int page = 0; page < count; ++page) {
      vips::VImage frame = declared(path, vips::VImage::option()->set("page", page));
      pixels += double(frame.width()) * frame.height();
      if (taken > 0 && pixels > kMaxPicturePixels) break;  // TIFF pages differ in size
      take(fitted(upright(frame), max_px));
      ++taken;
    }
    return {taken, pages};
  } catch (const vips::VError& e) {
    throw PictureUnreadable(std::string(CANNOT_IDENTIFY) + ": " + e.what());
  }
}

std::vector<vips::VImage> open_image_frames(const std::filesystem::path& path, int max_px) {
  std::vector<vips::VImage> frames;
  each_image_frame(path, max_px, [&](const vips::VImage& frame) { frames.push_back(frame.copy_memory()); });
  return frames;
}

vips::VImage open_first_frame(const std::filesystem::path& path, int max_px) {
  ensure_vips();
  std::string ext = lower_extension(path);
  if (ext == ".heic" || ext == ".heif") return fitted(open_heif(path), max_px);
  try {
    vips::VImage header = declared(path, vips::VImage::option()->set("access", "sequential"));
    if (larger_than(header, max_px)) return shrunk_on_load(path, max_px);
    int orientation = header.get_typeof("orientation") ? header.get_int("orientation") : 1;
    if (orientation <= 1) return header;
    // Turning needs the whole picture.
    return upright(vips::VImage::new_from_file(path.c_str(), vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED)));
  } catch (const vips::VError& e) {
    throw PictureUnreadable(std::string(CANNOT_IDENTIFY) + ": " + e.what());
  }
}

}  // namespace oz

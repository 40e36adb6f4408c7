/*
 * Keeps an in-memory record of photos that decode in full, and makes gradient pictures for tests.
 * A photo is counted, may be held by the hook, is checked against the capacity, decoded by the
 * loader its extension names, and only then recorded. One mutex guards the photo and notice lists;
 * the hook and the decode run outside it.
 */
#include "tests/support/phone_tray.h"

#include <vips/vips8>

#include <stdexcept>

#include "base/errors.h"
#include "document/pictures/image_open.h"

namespace oz::test {

namespace fs = std::filesystem;

namespace {

// The extension alone picks the loader and is compared exactly, so a PNG named ".jpg" goes to the
// JPEG loader and fails.
vips::VImage load_by_kind(const fs::path& photo) {
  std::string ext = photo.extension().string();
  auto strict = vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_WARNING);
  const char* file = photo.c_str();
  if (ext == ".png") return vips::VImage::pngload(file, strict);
  if (ext == ".jpg") return vips::VImage::jpegload(file, strict);
  if (ext == ".webp") return vips::VImage::webpload(file, strict);
  if (ext == ".gif") return vips::VImage::gifload(file, strict);
  if (ext == ".tif") return vips::VImage::tiffload(file, strict);
  if (ext == ".heic" || ext == ".heif") return vips::VImage::heifload(file, strict);
  throw std::runtime_error("no loader for " + ext);
}

vips::VImage gradient(int width, int height) {
  ensure_vips();
  vips::VImage x = vips::VImage::xyz(width, height);
  // Positions scale to below 255, so the cast keeps them in range: at width 64, x = 63 gives 251.
  return (x.extract_band(0) * (255.0 / width)).bandjoin(x.extract_band(1) * (255.0 / height)).bandjoin(128).cast(VIPS_FORMAT_UCHAR);
}

std::string encoded(const vips::VImage& image, const char* suffix) {
  void* bytes = nullptr;
  size_t length = 0;
  image.write_to_buffer(suffix, &bytes, &length);
  // The buffer belongs to the caller and comes from GLib, hence the copy and then g_free.
  std::string out(static_cast<const char*>(bytes), length);
  g_free(bytes);
  return out;
}

}  // namespace

void PhoneTrayStandIn::add(const fs::path& photo) {
  ++tried_;
  // Called without the mutex, which isn't recursive, so the hook may itself call pages() or
  // photos().
  if (while_adding) while_adding();
  {
    std::lock_guard lock(mutex_);
    if (int(photos_.size()) >= capacity_) throw UserError(TRAY_FULL);
  }
  ensure_vips();
  // With several worker threads libvips can lose a tile's decode error and answer with
  // black pixels, so the verifying decode runs on one.
  vips_concurrency_set(1);
  // Loaders decode lazily; the average is thrown away but pulls the pixels through, and an error
  // leaves as an exception before the photo is recorded.
  load_by_kind(photo).avg();  // every pixel decoded
  std::lock_guard lock(mutex_);
  photos_.push_back(photo);
}

int PhoneTrayStandIn::pages() const {
  std::lock_guard lock(mutex_);
  return int(photos_.size());
}

std::vector<fs::path> PhoneTrayStandIn::photos() const {
  std::lock_guard lock(mutex_);
  return photos_;
}

void PhoneTrayStandIn::stopped(const std::string& notice) {
  std::lock_guard lock(mutex_);
  notices_.push_back(notice);
}

std::vector<std::string> PhoneTrayStandIn::notices() const {
  std::lock_guard lock(mutex_);
  return notices_;
}

std::string png_photo(int width, int height) { return encoded(gradient(width, height), ".png"); }
std::string jpeg_photo(int width, int height) { return encoded(gradient(width, height), ".jpg"); }

}  // namespace oz::test

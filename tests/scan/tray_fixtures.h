// Pictures for the scan tray made in code with libvips, and SANE's test scanner set up in a
// folder of the test's own.
#pragma once

#include <vips/vips8>

#include <filesystem>
#include <string>

#include "tests/support/picture_bytes.h"
#include "tests/support/temp_dir.h"

namespace oz::test {

// A w x h RGB picture of one colour, saved in the format the extension names (.png, .jpg, ...).
void write_picture(const std::filesystem::path& file, int w, int h, int r = 200, int g = 120, int b = 40);

// A photo of a page: a white sheet (`sheet` box, with dark text lines) on a dark table.
vips::VImage sheet_on_table(int w, int h, int left, int top, int right, int bottom);

// A page of Ghostscript's text as a phone photographs it, `seed` fixing the noise: grey paper
// (about 215), slightly out of focus, lit less towards one corner, with camera noise; the
// sheet fills the picture. `ink` is the page as printed, 0 where the letters are, else 255.
struct PhotographedPage {
  vips::VImage photo, ink;
};
PhotographedPage photographed_page(int seed);

// SANE's `test` backend as the only scanner: SANE_CONFIG_DIR names a folder of the test's own
// (never the system's, whose network backends probe the network) for as long as this lives.
class SaneTestScanner {
 public:
  // `status`: the test backend's read-status-code ("Default", "SANE_STATUS_DEVICE_BUSY", ...);
  // `devices` false leaves dll.conf empty, so no scanner exists.
  explicit SaneTestScanner(const std::string& status = "Default", bool devices = true);
  ~SaneTestScanner();
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  TempDir dir_{"sane"};
};

}  // namespace oz::test

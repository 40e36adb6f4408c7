/*
 * Turns tray pages into JPEGs and the JPEGs into one PDF held in memory. make_scan_pdf checks its
 * input, builds all the bytes, and only then claims a file name and writes, so an unreadable
 * picture leaves nothing in the user's folder. jpegs_to_pdf is a second way in, for pages
 * page_jpeg has encoded already.
 */
#include "scan/tray/scan_pdf.h"

#include <algorithm>

#include "base/path_args.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/log.h"
#include "document/mupdf/mu_pdf.h"
#include "document/pictures/picture_errors.h"
#include "scan/tray/clean_page.h"
#include "scan/tray/paper.h"
#include "scan/tray/picture_open.h"
#include "shell/docs/document_calls.h"

namespace oz::scan {

namespace fs = std::filesystem;
using vips::VImage;

namespace {

struct Options {
  bool clean = true;
  std::string paper;
  fs::path folder;
};

// A field of the wrong type counts as absent, and so does a whole record that isn't an object.
Options read_options(const Record& given) {
  Options options;
  const Record none = Record::object();
  // Both choices are const lvalues, so this refers to one of them without a copy; `none` has to
  // outlive it.
  const Record& o = given.is_object() ? given : none;
  if (o.contains("clean") && o["clean"].is_boolean()) options.clean = o["clean"].get<bool>();
  std::string paper = o.contains("paper") && o["paper"].is_string() ? o["paper"].get<std::string>() : "";
  options.paper = paper.empty() || paper == "auto" ? default_paper() : paper;
  std::string folder = o.contains("folder") && o["folder"].is_string() ? usable_path(o["folder"].get<std::string>()) : "";
  options.folder = folder.empty() ? documents_dir() : fs::path(folder);
  return options;
}

DocPtr new_pdf() { return DocPtr(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); })); }

std::string pdf_bytes(const std::vector<PageCopy>& pages, const Options& options) {
  DocPtr doc = new_pdf();
  // One picture decoded at a time, however long the tray; only the JPEG bytes stay.
  for (const PageCopy& page : pages) {
    PageJpeg jpeg = page_jpeg(page, options.clean);
    insert_picture_page(doc.get(), -1, jpeg.bytes, place_picture(jpeg.w, jpeg.h, options.paper, options.clean));
  }
  return write_pdf_bytes(doc.get(), save_options("", ""));
}

}  // namespace

std::string scan_pdf_name(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char name[64];
  std::strftime(name, sizeof name, "Scan %Y-%m-%d %H.%M.pdf", &local);
  return name;
}

// libvips reads pixels lazily, so a damaged file may fail only while the JPEG is being encoded.
// The whole chain therefore sits in the try, and callers see one error type, PictureUnreadable.
PageJpeg page_jpeg(const PageCopy& page, bool clean) {
  try {
    VImage picture = turned(open_image(page.path), page.rot);
    // The clean-up reads the picture several times: decoded once, into memory.
    if (clean) picture = clean_page(picture.copy_memory());
    // Pictures are only ever shrunk: one twice as long as PAGE_LONG_PX gets scale 0.5, while a
    // smaller one has a scale above 1 and keeps its size.
    double scale = double(PAGE_LONG_PX) / std::max(picture.width(), picture.height());
    if (scale < 1) picture = picture.resize(scale, VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
    VipsBlob* blob = picture.jpegsave_buffer(
        VImage::option()->set("Q", 82)->set("optimize_coding", true)->set("strip", true));
    // Width and height are read after the resize, so they match the encoded bytes. The bytes are
    // copied before the blob that owns them is released.
    PageJpeg jpeg{std::string(static_cast<const char*>(blob->area.data), blob->area.length), picture.width(),
                  picture.height()};
    vips_area_unref(&blob->area);
    return jpeg;
  } catch (const vips::VError& e) {
    throw PictureUnreadable(std::string("cannot make the page picture: ") + e.what());
  }
}

// `cleaned` affects placement alone; the bytes are embedded as they come.
std::string jpegs_to_pdf(const std::vector<PageJpeg>& jpegs, const std::string& paper, bool cleaned) {
  DocPtr doc = new_pdf();
  for (const PageJpeg& jpeg : jpegs) insert_picture_page(doc.get(), -1, jpeg.bytes, place_picture(jpeg.w, jpeg.h, paper, cleaned));
  return write_pdf_bytes(doc.get(), save_options("", ""));
}

Record make_scan_pdf(const std::vector<PageCopy>& pages, const Record& given) {
  if (pages.empty()) throw UserError(NO_PAGES);
  Options options = read_options(given);
  std::error_code ec;
  if (!fs::is_directory(options.folder, ec)) throw UserError(FOLDER_GONE);
  std::string bytes = pdf_bytes(pages, options);
  // Claimed before writing: two PDFs in the same minute, even at once, both stay.
  fs::path path = claim_unique(options.folder / scan_pdf_name(std::time(nullptr)),
                               "Couldn't find a free name for the scan in that folder.");
  try {
    write_file_atomic(path, bytes);
  } catch (...) {
    // The claimed name already exists as a file, so a failed write has to take it away again,
    // along with the writer's "<name>.pdf.tmp". Removal errors go into `ec`, which lets the first
    // exception reach the caller.
    fs::path temp = path;
    temp += ".tmp";
    fs::remove(temp, ec);
    fs::remove(path, ec);
    throw;
  }
  size_t n = pages.size();
  log().info("scan -> " + path.string() + " (" + std::to_string(n) + " pages)");
  std::string name = path.filename().string();
  return Record{{"path", path.string()},
                {"name", name},
                {"folder", options.folder.string()},
                {"pages", n},
                {"status", "Saved " + std::to_string(n) + (n == 1 ? " page" : " pages") + " as " + name + "."}};
}

}  // namespace oz::scan

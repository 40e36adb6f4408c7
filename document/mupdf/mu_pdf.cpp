/*
 * Opens, repairs, saves and draws PDF documents through MuPDF, and adds pages to them. Bytes
 * become a buffer, then a stream, then a document, which repaired_copy may replace before the
 * caller gets it. Both ways of saving first pass through merged_first, then run MuPDF's writer on
 * a deep stack. Drawing runs there too, limited in pixels and in time. MuPDF calls go through
 * mu_call or mu_try, which turn its errors into MuError, and results are put into owning handles
 * at once so that a later throw drops them.
 */
#include "document/mupdf/mu_pdf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/errors.h"
#include "base/files.h"
#include "document/mupdf/deep_stack.h"
#include "document/mupdf/duplicate_objects.h"
#include "document/mupdf/page_budget.h"
#include "document/mupdf/page_tree.h"
#include "document/mupdf/repaired_copy.h"
#include "document/mupdf/window_stream.h"

namespace oz {

namespace fs = std::filesystem;

// A file MuPDF had to repair comes back as its repaired copy (repaired_copy.h).
DocPtr open_pdf_bytes(std::string_view bytes) {
  // When a repaired copy is returned, this first document is dropped on the way out.
  DocPtr doc = open_pdf_bytes_as_is(bytes);
  std::optional<RepairedCopy> repaired = repaired_copy(doc.get());
  return repaired ? std::move(repaired->doc) : std::move(doc);
}

namespace {

// Declared ahead because open_pdf_bytes_in_place uses it before its definition.
DocPtr open_buffer(fz_buffer* buffer);

}  // namespace

DocPtr open_pdf_bytes_in_place(std::string_view bytes) {
  // A shared buffer only points at the bytes and never frees them.
  BufferPtr buffer(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_buffer_from_shared_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }));
  DocPtr doc = open_buffer(buffer.get());
  std::optional<RepairedCopy> repaired = repaired_copy(doc.get());
  return repaired ? std::move(repaired->doc) : std::move(doc);
}

DocPtr open_pdf_bytes_as_is(std::string_view bytes) {
  BufferPtr buffer(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()),
                                          bytes.size());
  }));
  return open_buffer(buffer.get());
}

namespace {

// The caller may drop its buffer handle after this: the stream keeps a reference to the buffer,
// and the document one to the stream.
DocPtr open_buffer(fz_buffer* buffer) {
  StreamPtr stream(mu_call([&](fz_context* ctx) noexcept { return fz_open_buffer(ctx, buffer); }));
  try {
    return DocPtr(mu_call([&](fz_context* ctx) noexcept { return pdf_open_document_with_stream(ctx, stream.get()); }));
  } catch (const MuError& e) {
    throw FileDataError(e.what());
  }
}

}  // namespace

DocPtr open_pdf_file_as_is(const fs::path& file) {
  // Opened outside the try block, so a file that can't be opened keeps its own error and is not
  // reported as a bad PDF.
  StreamPtr stream = open_window_stream(file);
  try {
    DocPtr doc(mu_call([&](fz_context* ctx) noexcept { return pdf_open_document_with_stream(ctx, stream.get()); }));
    if (!doc) throw FileDataError("not a PDF");
    return doc;  // the document holds the stream
  } catch (const MuError& e) {
    throw FileDataError(e.what());
  }
}

// Loads each object once to see whether MuPDF can read it. Object 0 is skipped: it heads the list
// of free entries and holds no object. Each number has its own try block, so one bad object does
// not end the pass.
int drop_unreadable_objects(pdf_document* doc) {
  int count = mu_call([&](fz_context* ctx) noexcept { return pdf_xref_len(ctx, doc); });
  int dropped = 0;
  for (int num = 1; num < count; ++num) {
    try {
      ObjPtr obj(mu_call([&](fz_context* ctx) noexcept { return pdf_load_object(ctx, doc, num); }));
    } catch (const MuError& e) {
      // Running out of memory says nothing about the object, so it must not be wiped for that.
      if (e.code == FZ_ERROR_MEMORY) throw;
      mu_try([&](fz_context* ctx) noexcept { pdf_update_object(ctx, doc, num, PDF_NULL); });
      ++dropped;
    }
  }
  return dropped;
}

namespace {

// MuPDF's own duplicate merging compares every pair of objects: we merge them ourselves
// in one hashed pass, and MuPDF then sweeps and renumbers as at level 2.
pdf_write_options merged_first(pdf_document* doc, const pdf_write_options& given) {
  // Works on a copy, since the caller's options are const. Level 4 merges with the flag set and
  // goes on as level 2, level 3 merges without it, and levels 0 to 2 pass unchanged. An
  // incremental save only appends to the existing file, so its objects are not merged.
  pdf_write_options options = given;
  if (options.do_garbage >= 3 && !options.do_incremental) {
    merge_duplicate_objects(doc, options.do_garbage >= 4);
    options.do_garbage = 2;
  }
  return options;
}

}  // namespace

namespace {

std::string write_pdf_bytes_here(pdf_document* doc, const pdf_write_options& given) {
  pdf_write_options options = merged_first(doc, given);
  // Starts at 65,536 bytes and grows as the writer needs.
  BufferPtr buffer(mu_call([&](fz_context* ctx) noexcept { return fz_new_buffer(ctx, 1 << 16); }));
  OutputPtr out(mu_call([&](fz_context* ctx) noexcept { return fz_new_output_with_buffer(ctx, buffer.get()); }));
  mu_try([&](fz_context* ctx) noexcept {
    pdf_write_document(ctx, doc, out.get(), &options);
    // Closing flushes what the output still holds, so it must come before the buffer is read.
    fz_close_output(ctx, out.get());
  });
  unsigned char* data = nullptr;
  // The pointer leads into the buffer's own memory, so the string is copied from it while the
  // handle lives.
  size_t size = mu_call([&](fz_context* ctx) noexcept { return fz_buffer_storage(ctx, buffer.get(), &data); });
  return std::string(reinterpret_cast<const char*>(data), size);
}

void write_pdf_file_here(pdf_document* doc, const fs::path& target, const pdf_write_options& given) {
  pdf_write_options options = merged_first(doc, given);
  // The temporary name lies in the target's directory, so the rename stays on one file system and
  // replaces the target in one step. Until then an existing target is untouched.
  fs::path temp = target;
  temp += ".tmp";
  try {
    mu_try([&](fz_context* ctx) noexcept { pdf_save_document(ctx, doc, temp.c_str(), &options); });
    // Synced before the rename, so that the target's name does not come to stand for data still on
    // its way to the disk.
    sync_to_disk(temp);
    fs::rename(temp, target);
  } catch (...) {
    // The error_code form of remove does not throw, so the caller gets the error that stopped the
    // save.
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
}

}  // namespace

// A save marks what it keeps by recursion, as deep as chains of objects go (an outline of
// 200,000 levels): it runs on a deep stack.
std::string write_pdf_bytes(pdf_document* doc, const pdf_write_options& given) {
  // The duplicate merging runs inside this call too, so it also has the deep stack.
  return on_deep_stack_value([&] { return write_pdf_bytes_here(doc, given); });
}

void write_pdf_file(pdf_document* doc, const fs::path& target, const pdf_write_options& given) {
  on_deep_stack([&] { write_pdf_file_here(doc, target, given); });
}

pdf_write_options snapshot_options() {
  pdf_write_options options = pdf_default_write_options;
  // MuPDF's default keeps the encryption of the source file; this writes plain objects even for a
  // document that came in encrypted.
  options.do_encrypt = PDF_ENCRYPT_NONE;
  return options;
}

pdf_write_options save_options(const std::string& user_password, const std::string& owner_password) {
  pdf_write_options options = pdf_default_write_options;
  options.do_garbage = 3;
  options.do_compress = 1;
  options.do_compress_images = 1;
  options.do_compress_fonts = 1;
  // One password of the two is enough to encrypt.
  if (user_password.empty() && owner_password.empty()) {
    options.do_encrypt = PDF_ENCRYPT_NONE;
    return options;
  }
  // MuPDF would cut longer passwords silently, and the file would not open with the one typed.
  if (user_password.size() >= sizeof options.upwd_utf8 || owner_password.size() >= sizeof options.opwd_utf8)
    throw ValueError("Passwords can be at most 127 characters long.");
  options.do_encrypt = PDF_ENCRYPT_AES_256;
  // Bits left out are refused to readers who open with the user password, such as 8 (changing the
  // contents) and 32 (annotating).
  options.permissions = 4 | 16 | 512 | 2048;  // printing, also at full quality; copying; accessibility
  std::memcpy(options.upwd_utf8, user_password.c_str(), user_password.size() + 1);
  std::memcpy(options.opwd_utf8, owner_password.c_str(), owner_password.size() + 1);
  return options;
}

// The index counts from 0. A page MuPDF can't load throws MuError, which find_page in
// page_tree.cpp relies on to tell readable pages.
PagePtr load_page(pdf_document* doc, int index) {
  return PagePtr(mu_call([&](fz_context* ctx) noexcept { return pdf_load_page(ctx, doc, index); }));
}

namespace {

PixmapPtr render_page_here(pdf_page* page, double zoom) {
  float z = float(zoom);
  // The clock starts here. The budget owns the cookie, so it must outlive the run below.
  PageBudget budget(kDrawBudget);
  fz_cookie* cookie = budget.cookie();
  return PixmapPtr(mu_call([&](fz_context* ctx) noexcept {
    fz_rect bounds = fz_bound_page(ctx, &page->super);  // /UserUnit applied
    // At least 1, so that an empty page does not lead to a division by zero.
    float area = std::max(1.0f, (bounds.x1 - bounds.x0) * (bounds.y1 - bounds.y0));
    float most = z;
    // Pixels grow with the square of the zoom, hence the root. A page of 10,000 x 10,000 points at
    // zoom 1 would have 100 million pixels, so the zoom becomes about 0.632.
    if (double(z) * z * area > kMaxDrawnPixels) most = float(std::sqrt(kMaxDrawnPixels / area));
    fz_irect box = fz_round_rect(fz_transform_rect(bounds, fz_scale(most, most)));
    // Rounding out to whole pixels may pass the cap by a row.
    while (most != z && double(box.x1 - box.x0) * (box.y1 - box.y0) > kMaxDrawnPixels) {
      most *= 0.9995f;
      box = fz_round_rect(fz_transform_rect(bounds, fz_scale(most, most)));
    }
    fz_matrix ctm = fz_scale(most, most);
    // The scale is given to the draw device, so the page itself runs with the identity. Box and
    // matrix must come from the same zoom, or the picture would not fill its pixmap.
    return draw_white_pixmap(ctx, box, ctm, [&](fz_device* dev) { fz_run_page(ctx, &page->super, dev, fz_identity, cookie); });
  }));
}

}  // namespace

// As fz_new_pixmap_from_page, within kDrawBudget: past it the part drawn is the picture.
// On a deep stack: functions and forms nested in a page are run by recursion.
PixmapPtr render_page(pdf_page* page, double zoom) {
  return on_deep_stack_value([&] { return render_page_here(page, zoom); });
}

std::string png_bytes(fz_pixmap* pixmap) {
  BufferPtr buffer(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_buffer_from_pixmap_as_png(ctx, pixmap, fz_default_color_params);
  }));
  unsigned char* data = nullptr;
  size_t size = mu_call([&](fz_context* ctx) noexcept { return fz_buffer_storage(ctx, buffer.get(), &data); });
  // The length is passed because PNG data contains zero bytes.
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace oz

#include <openssl/rand.h>

#include "base/text.h"

namespace oz {

void insert_blank_page(pdf_document* doc, int at, double w, double h) {
  mu_try([&](fz_context* ctx) noexcept {
    // Made before the try block: if this fails there is no page to drop yet.
    pdf_obj* page = new_blank_page(ctx, doc, fz_make_rect(0, 0, float(w), float(h)));
    fz_try(ctx) pdf_insert_page(ctx, doc, at, page);
    // The page tree holds its own reference after the insert, so ours is dropped on success and
    // failure alike.
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx) fz_rethrow(ctx);
  });
}

PictureObject add_picture_object(pdf_document* doc, std::string_view picture) {
  BufferPtr data(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(picture.data()), picture.size());
  }));
  ImagePtr image(mu_call([&](fz_context* ctx) noexcept { return fz_new_image_from_buffer(ctx, data.get()); }));
  ObjPtr ref(mu_call([&](fz_context* ctx) noexcept { return pdf_add_image(ctx, doc, image.get()); }));
  // The size is copied out here, since the image handle is dropped on return.
  return {std::move(ref), image->w, image->h};
}

void insert_picture_page(pdf_document* doc, int at, std::string_view picture, const PagePlace& place) {
  PictureObject image = add_picture_object(doc, picture);
  pdf_obj* ref = image.ref.get();
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* resources = nullptr;
    fz_buffer* contents = nullptr;
    pdf_obj* page = nullptr;
    // MuPDF's errors jump out with longjmp, which may lose values assigned inside the try block
    // unless fz_var marks them. Starting from null lets the drops below run whichever step failed.
    fz_var(resources);
    fz_var(contents);
    fz_var(page);
    fz_try(ctx) {
      resources = pdf_new_dict(ctx, doc, 1);
      pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1), "Im0", ref);
      contents = fz_new_buffer(ctx, 96);
      // An image fills the unit square, and cm stretches and moves it. With w 200, h 100, x 50 and
      // y 30, its top right corner lands at (250, 130). Im0 must match the name in the resources
      // above.
      fz_append_printf(ctx, contents, "q %g 0 0 %g %g %g cm /Im0 Do Q\n", place.w, place.h, place.x, place.y);
      page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, float(place.page_w), float(place.page_h)), 0, resources,
                          contents);
      // Comes last, so a failure while building the page leaves the page tree as it was.
      pdf_insert_page(ctx, doc, at, page);
    }
    fz_always(ctx) {
      pdf_drop_obj(ctx, page);
      fz_drop_buffer(ctx, contents);
      pdf_drop_obj(ctx, resources);
    }
    fz_catch(ctx) fz_rethrow(ctx);
  });
}

std::string random_password() {
  unsigned char bytes[32];
  // RAND_bytes answers 1 only on success; otherwise the array can't be used as a password.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the owner password");
  // 32 bytes make at most 44 base64 characters, well within the limit in save_options.
  return base64(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace oz

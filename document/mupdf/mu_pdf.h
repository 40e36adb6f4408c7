// Shims over the MuPDF calls the document model needs: each throws MuError (or FileDataError
// for bytes that are not a readable PDF) and hands back owning handles.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "document/mupdf/mu_handles.h"

namespace oz {

// Opens PDF bytes from memory (MuPDF keeps its own copy). FileDataError when unreadable.
DocPtr open_pdf_bytes(std::string_view bytes);
// The same without a copy of a big file's bytes: they must outlive the document, which reads
// them where they are.
DocPtr open_pdf_bytes_in_place(std::string_view bytes);

// Opens the file through MuPDF's file stream, which reads only what is asked for and keeps
// the file open while the document lives (a save that renames a new file over it leaves
// the old file readable). Missing or unreadable file: std::system_error; not a readable
// PDF: FileDataError. Never a repaired copy: the caller walks the page tree first.
DocPtr open_pdf_file_as_is(const std::filesystem::path& file);

// The whole document written to memory with the given options: the one writer of finished
// copies. Garbage collection level 3 (and 4) give MuPDF's result in linear time; like
// MuPDF's garbage collection it renumbers the objects of `doc` itself.
std::string write_pdf_bytes(pdf_document* doc, const pdf_write_options& options);

// The same written straight to a file, under "<target>.tmp" and then moved into place: for
// documents too big to hold twice in memory.
void write_pdf_file(pdf_document* doc, const std::filesystem::path& target, const pdf_write_options& options);

// Objects of a damaged file that MuPDF can't read become null, so that they no longer stop
// every write. Answers how many there were.
int drop_unreadable_objects(pdf_document* doc);

// No garbage collection, no compression, no encryption: the form of every undo entry.
pdf_write_options snapshot_options();

// Full save, garbage level 3, deflate; AES-256 with printing, copying and accessibility
// when a password is given. Passwords longer than MuPDF's 127 bytes are refused.
pdf_write_options save_options(const std::string& user_password, const std::string& owner_password);

PagePtr load_page(pdf_document* doc, int index);

// The most pixels a drawn page may have, whatever its zoom and /UserUnit.
inline constexpr double kMaxDrawnPixels = 40e6;

// RGB without alpha, `zoom` pixels per point (less where the page would pass
// kMaxDrawnPixels). Within kDrawBudget: past it the part drawn is the picture.
PixmapPtr render_page(pdf_page* page, double zoom);

std::string png_bytes(fz_pixmap* pixmap);

}  // namespace oz

namespace oz {

// Inserts an empty, unrotated page of w x h points so that it becomes page `at` (-1: the end).
void insert_blank_page(pdf_document* doc, int at, double w, double h);

// A new page's size and where its picture goes on it, in points from the bottom left.
struct PagePlace {
  double page_w, page_h;
  double x, y, w, h;
};

// Inserts a page at `at` (-1: after the last) with the picture drawn in its place. Any
// picture MuPDF reads; JPEG bytes go into the file as they are, not encoded again.
void insert_picture_page(pdf_document* doc, int at, std::string_view picture, const PagePlace& place);

// The picture as an image object of the document, with its size in pixels: the one way
// pictures enter a document (as insert_picture_page puts them in).
struct PictureObject {
  ObjPtr ref;
  int w = 0, h = 0;
};
PictureObject add_picture_object(pdf_document* doc, std::string_view picture);

// A random password of 32 bytes, base64: for an owner password nobody is told.
std::string random_password();

}  // namespace oz

// cairo font faces for MuPDF fonts, as a PDF surface needs them: one face per font program
// (stories load their fonts anew, and each load must not become a subset of its own), on
// FreeType faces of our own (MuPDF shares its faces across threads under a lock cairo
// doesn't take), each alive until cairo lets it go.
#pragma once

#include <cairo.h>
#include <mupdf/fitz.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace oz::layout {

struct FreeTypeLibrary;

class CairoFaces {
 public:
  // Programs larger than `cut_above` bytes are cut to `letters` first (when letters are
  // given): a few CJK letters must not make cairo walk a whole CJK collection.
  explicit CairoFaces(std::u32string letters = {}, size_t cut_above = 1 << 20);
  ~CairoFaces();
  CairoFaces(const CairoFaces&) = delete;
  CairoFaces& operator=(const CairoFaces&) = delete;

  // The face drawing this font, or null for fonts without a program (Type 3).
  cairo_font_face_t* face(fz_context* ctx, fz_font* font);

 private:
  cairo_font_face_t* face_of_program(fz_context* ctx, fz_buffer* buffer, int index);
  cairo_font_face_t* make_face(fz_context* ctx, fz_buffer* buffer, int index);

  std::shared_ptr<FreeTypeLibrary> library_;
  std::u32string letters_;
  size_t cut_above_;
  std::map<std::pair<std::string, int>, cairo_font_face_t*> by_program_;  // program digest, face index
  // Built-in fonts share their bytes between loads: known by address, they need no digest.
  std::map<std::pair<const unsigned char*, int>, cairo_font_face_t*> by_bytes_;
  std::vector<fz_buffer*> kept_buffers_;  // so no address in by_bytes_ is reused for other bytes
};

}  // namespace oz::layout

/*
 * Turns the font programs held by MuPDF fonts into cairo font faces that stand on FreeType. A
 * request is looked up first by the address of the program's bytes, then by their size and hash,
 * and only then is a new face opened, cut down to the wanted letters when the program is large.
 * This object holds one cairo reference per program, while a ground attached to each cairo face
 * owns what FreeType reads from, so bytes and library last as long as cairo needs them. FreeType
 * faces are opened and closed under the library's lock.
 */
#include "document/layout/cairo_faces.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "document/fonts/font_subset.h"
#include "document/mupdf/mu_context.h"

namespace oz::layout {

// One FreeType library per PDF; cairo may drop a face later, from another thread.
struct FreeTypeLibrary {
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&library)) throw std::runtime_error("FreeType could not start");
  }
  ~FreeTypeLibrary() { FT_Done_FreeType(library); }
  FT_Library library = nullptr;
  std::mutex lock;
};

namespace {

// What a cairo face stands on; freed when cairo destroys the face, not before.
// cairo keeps faces in its caches after the PDF is done: an uncut program is MuPDF's
// buffer kept, not a copy (built-in fonts cost nothing that way).
struct FaceGround {
  std::shared_ptr<FreeTypeLibrary> library;
  std::string cut_program;
  fz_buffer* buffer = nullptr;
  FT_Face face = nullptr;
  ~FaceGround() {
    {
      // FreeType reads the program from memory it doesn't own, so the face goes before the bytes.
      // The lock's scope ends before the members are destroyed, since letting go of the last
      // library reference destroys the mutex too.
      std::lock_guard<std::mutex> hold(library->lock);
      if (face) FT_Done_Face(face);
    }
    if (buffer) fz_drop_buffer(mu_ctx(), buffer);
  }
};

const cairo_user_data_key_t GROUND_KEY{};

void drop_ground(void* ground) { delete static_cast<FaceGround*>(ground); }

int face_index_of(fz_context* ctx, fz_font* font) {
  auto* face = static_cast<FT_Face>(fz_font_ft_face(ctx, font));
  return face ? int(face->face_index) : 0;
}

}  // namespace

CairoFaces::CairoFaces(std::u32string letters, size_t cut_above)
    : library_(std::make_shared<FreeTypeLibrary>()), letters_(std::move(letters)), cut_above_(cut_above) {
  // Letters given as HTML may hide ASCII in entities (&lt;): a cut program keeps all of it.
  if (!letters_.empty())
    for (char32_t c = 0x20; c < 0x7F; ++c) letters_ += c;
}

CairoFaces::~CairoFaces() {
  // by_bytes_ holds the same pointers without references of its own; destroying through both maps
  // would drop a face twice.
  for (auto& [key, face] : by_program_) cairo_font_face_destroy(face);
  for (fz_buffer* buffer : kept_buffers_) fz_drop_buffer(mu_ctx(), buffer);
}

cairo_font_face_t* CairoFaces::face(fz_context* ctx, fz_font* font) {
  fz_buffer* buffer = font->buffer;
  if (!buffer || buffer->len == 0 || font->t3procs) return nullptr;
  auto at = std::make_pair(static_cast<const unsigned char*>(buffer->data), face_index_of(ctx, font));
  auto known = by_bytes_.find(at);
  if (known != by_bytes_.end()) return known->second;
  cairo_font_face_t* face = face_of_program(ctx, buffer, at.second);
  // A null face is remembered too: a program that can't be opened is tried once per address, not
  // at every request.
  by_bytes_.emplace(at, face);
  kept_buffers_.push_back(fz_keep_buffer(ctx, buffer));
  return face;
}

cairo_font_face_t* CairoFaces::face_of_program(fz_context* ctx, fz_buffer* buffer, int index) {
  std::string_view bytes(reinterpret_cast<const char*>(buffer->data), buffer->len);
  auto key = std::make_pair(std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string_view>{}(bytes)), index);
  auto same = by_program_.find(key);
  if (same != by_program_.end()) return same->second;
  cairo_font_face_t* face = make_face(ctx, buffer, index);
  if (face) by_program_.emplace(key, face);
  return face;
}

cairo_font_face_t* CairoFaces::make_face(fz_context* ctx, fz_buffer* buffer, int index) {
  auto ground = std::make_unique<FaceGround>();
  ground->library = library_;
  std::optional<std::string> cut;
  if (!letters_.empty() && buffer->len > cut_above_)
    cut = subset_program(std::string_view(reinterpret_cast<const char*>(buffer->data), buffer->len), letters_, index);
  const unsigned char* data = buffer->data;
  size_t size = buffer->len;
  if (cut) {
    // The data pointer is taken after this move, from the string in its final place: the bytes of
    // a short string move with it.
    ground->cut_program = std::move(*cut);
    data = reinterpret_cast<const unsigned char*>(ground->cut_program.data());
    size = ground->cut_program.size();
    index = 0;
  } else {
    ground->buffer = fz_keep_buffer(ctx, buffer);
  }
  {
    std::lock_guard<std::mutex> hold(library_->lock);
    // On failure the lock is released before `ground`, declared outside this block, is destroyed;
    // its destructor takes the same lock.
    if (FT_New_Memory_Face(library_->library, data, FT_Long(size), index, &ground->face)) return nullptr;
  }
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ground->face, FT_LOAD_NO_HINTING);
  if (cairo_font_face_set_user_data(face, &GROUND_KEY, ground.get(), drop_ground) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    return nullptr;
  }
  ground.release();
  return face;
}

}  // namespace oz::layout

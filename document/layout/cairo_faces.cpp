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
struct FaceGround {
  std::shared_ptr<FreeTypeLibrary> library;
  std::string program;
  FT_Face face = nullptr;
  ~FaceGround() {
    std::lock_guard<std::mutex> hold(library->lock);
    if (face) FT_Done_Face(face);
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
    : library_(std::make_shared<FreeTypeLibrary>()), letters_(std::move(letters)), cut_above_(cut_above) {}

CairoFaces::~CairoFaces() {
  for (auto& [key, face] : by_program_) cairo_font_face_destroy(face);
  for (fz_font* font : kept_fonts_) fz_drop_font(mu_ctx(), font);
}

cairo_font_face_t* CairoFaces::face(fz_context* ctx, fz_font* font) {
  auto known = by_font_.find(font);
  if (known != by_font_.end()) return known->second;
  cairo_font_face_t* face = nullptr;
  fz_buffer* buffer = font->buffer;
  if (buffer && buffer->len > 0 && !font->t3procs) {
    int index = face_index_of(ctx, font);
    std::string_view bytes(reinterpret_cast<const char*>(buffer->data), buffer->len);
    auto key = std::make_pair(std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string_view>{}(bytes)), index);
    auto same = by_program_.find(key);
    if (same != by_program_.end()) {
      face = same->second;
    } else {
      face = make_face(buffer->data, buffer->len, index);
      if (face) by_program_.emplace(key, face);
    }
  }
  by_font_.emplace(font, face);
  kept_fonts_.push_back(fz_keep_font(ctx, font));
  return face;
}

cairo_font_face_t* CairoFaces::make_face(const unsigned char* data, size_t size, int index) {
  auto ground = std::make_unique<FaceGround>();
  ground->library = library_;
  std::optional<std::string> cut;
  if (!letters_.empty() && size > cut_above_)
    cut = subset_program(std::string_view(reinterpret_cast<const char*>(data), size), letters_, index);
  if (cut) {
    ground->program = std::move(*cut);
    index = 0;
  } else {
    ground->program.assign(reinterpret_cast<const char*>(data), size);
  }
  {
    std::lock_guard<std::mutex> hold(library_->lock);
    if (FT_New_Memory_Face(library_->library, reinterpret_cast<const FT_Byte*>(ground->program.data()),
                           FT_Long(ground->program.size()), index, &ground->face))
      return nullptr;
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

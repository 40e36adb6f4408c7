// What an uploaded photo's bytes show it to be, and the size its header declares, read
// before anything decodes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oz {

enum class PhotoKind { jpeg, png, webp, gif, tiff, heif, bmp };

// Larger pictures are refused from their header alone: a small file can declare a picture
// that no decoder should be asked to make.
constexpr std::uint64_t kMaxPhotoPixels = 150'000'000;

struct PhotoHeader {
  PhotoKind kind;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The kind that the leading bytes show; none for anything else (SVG, PDF, text ...).
std::optional<PhotoKind> photo_kind(std::string_view bytes);

// The kind and the declared size; none when the header can't be read.
std::optional<PhotoHeader> photo_header(std::string_view bytes);

// The header, when it declares a picture of at most kMaxPhotoPixels (and none empty).
std::optional<PhotoHeader> acceptable_photo(std::string_view bytes);

// The stored file's extension: the declared content type's when it names the same kind,
// else the kind's own.
std::string photo_extension(PhotoKind kind, const std::string& content_type);

}  // namespace oz

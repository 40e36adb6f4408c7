/*
 * Recognises a picture by its leading bytes, whatever its extension: file_head reads them and
 * picture_kind compares them with fixed signatures.
 */
#include "document/pictures/picture_kind.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <system_error>

#include "base/files.h"
#include "document/pictures/picture_errors.h"

namespace oz {

namespace {

// The length test comes first, so a head too short for the signature is simply no match and substr
// can't throw.
bool has_magic(std::string_view head, std::string_view magic, size_t at = 0) {
  return head.size() >= at + magic.size() && head.substr(at, magic.size()) == magic;
}

}  // namespace

PictureKind picture_kind(std::string_view head) {
  if (has_magic(head, "\xFF\xD8\xFF")) return PictureKind::jpeg;
  if (has_magic(head, "\x89PNG\r\n\x1A\n")) return PictureKind::png;
  if (has_magic(head, "RIFF") && has_magic(head, "WEBP", 8)) return PictureKind::webp;
  if (has_magic(head, "GIF87a") || has_magic(head, "GIF89a")) return PictureKind::gif;
  // Lengths are explicit because a plain literal would end at its zero byte, leaving "MM" to match
  // alone.
  if (has_magic(head, std::string_view("II*\0", 4)) || has_magic(head, std::string_view("MM\0*", 4))) return PictureKind::tiff;
  if (has_magic(head, "BM")) return PictureKind::bmp;
  // The brand follows ftyp at bytes 8 to 11; one not listed ends as unknown.
  if (has_magic(head, "ftyp", 4)) {
    for (const char* brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1"})
      if (has_magic(head, brand, 8)) return PictureKind::heif;
  }
  return PictureKind::unknown;
}

std::string file_head(const std::filesystem::path& file) {
  std::array<char, 32> buffer{};
  int fd = -1;
  try {
    fd = open_regular_file(file);
  } catch (const std::system_error&) {
    throw PictureUnreadable("cannot identify image file: can't open " + file.string());
  }
  // A failed read gives -1 and so an empty head, which picture_kind answers as unknown.
  ssize_t got = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  return std::string(buffer.data(), got > 0 ? size_t(got) : 0);
}

}  // namespace oz

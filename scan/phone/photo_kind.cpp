/*
 * Tells from a file's first bytes which image format it is and reads its pixel size from the
 * header, without decoding the picture. acceptable_photo() is the check for uploads:
 * photo_header() finds the kind, calls that format's size reader, and the result must be non-zero
 * and within the pixel limit. The readers check the length before they follow offsets found in the
 * file, and give none when the header is cut short or makes no sense.
 */
#include "scan/phone/photo_kind.h"

#include <algorithm>
#include <array>

namespace oz {

namespace {

using Bytes = std::string_view;

bool starts(Bytes bytes, size_t at, Bytes with) { return bytes.size() >= at + with.size() && bytes.substr(at, with.size()) == with; }

// Through unsigned char, or 0xFF would turn into a huge number where char is signed. None of these
// readers checks the range; the caller does.
std::uint32_t u8(Bytes b, size_t at) { return static_cast<unsigned char>(b[at]); }
std::uint32_t be16(Bytes b, size_t at) { return u8(b, at) << 8 | u8(b, at + 1); }
std::uint32_t le16(Bytes b, size_t at) { return u8(b, at) | u8(b, at + 1) << 8; }
std::uint32_t be32(Bytes b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
std::uint32_t le32(Bytes b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
std::uint32_t le24(Bytes b, size_t at) { return le16(b, at) | u8(b, at + 2) << 16; }

using Size = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

bool heif_brand(Bytes brand) {
  static constexpr std::array<Bytes, 10> brands = {"heic", "heix", "hevc", "hevx", "heim",
                                                   "heis", "hevm", "hevs", "mif1", "msf1"};
  return std::find(brands.begin(), brands.end(), brand) != brands.end();
}

bool is_heif(Bytes b) {
  if (!starts(b, 4, "ftyp") || b.size() < 16) return false;
  // The ftyp box's own size, cut to the file. The main brand is at 8, the version at 12 is
  // skipped, and further brands start at 16: a 24-byte box has two, at 16 and 20.
  size_t end = std::min<size_t>(be32(b, 0), b.size());
  if (heif_brand(b.substr(8, 4))) return true;
  for (size_t at = 16; at + 4 <= end; at += 4)
    if (heif_brand(b.substr(at, 4))) return true;
  return false;
}

// The frame header (SOF0 to SOF15, without DHT, JPG and DAC) gives the size.
Size jpeg_size(Bytes b) {
  // Starts after the two-byte start marker and steps from segment to segment.
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (u8(b, at) != 0xFF) return std::nullopt;
    std::uint32_t marker = u8(b, at + 1);
    if (marker == 0xFF) {
      ++at;  // fill byte
      continue;
    }
    // These markers stand alone, with no length after them.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // image data before any frame header
    std::uint32_t length = be16(b, at + 2);
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) return std::nullopt;
      // Height comes before width: the bytes 0B D0 0F C0 from at + 5 mean 3024 high and 4032 wide,
      // returned as {4032, 3024}.
      return std::pair<std::uint64_t, std::uint64_t>{be16(b, at + 7), be16(b, at + 5)};
    }
    if (length < 2) return std::nullopt;
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16 is
    // followed by one at 20. A length below 2 is therefore malformed.
    at += 2 + length;
  }
  return std::nullopt;
}

Size png_size(Bytes b) {
  // The first chunk must be IHDR, with width at 16 and height at 20, both big-endian.
  if (!starts(b, 12, "IHDR") || b.size() < 24) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>{be32(b, 16), be32(b, 20)};
}

Size gif_size(Bytes b) {
  if (b.size() < 10) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>{le16(b, 6), le16(b, 8)};
}

Size webp_size(Bytes b) {
  // 30 bytes cover the furthest read of the three layouts below.
  if (b.size() < 30) return std::nullopt;
  // Stored as 24-bit values one below the real size: 4031 means 4032.
  if (starts(b, 12, "VP8X")) return std::pair<std::uint64_t, std::uint64_t>{1 + le24(b, 24), 1 + le24(b, 27)};
  if (starts(b, 12, "VP8L") && u8(b, 20) == 0x2F) {
    // Two 14-bit values, each one too small, with the width lowest: 802,915 is 49 * 16384 + 99, so
    // 100 wide and 50 high.
    std::uint32_t bits = le32(b, 21);
    return std::pair<std::uint64_t, std::uint64_t>{1 + (bits & 0x3FFF), 1 + ((bits >> 14) & 0x3FFF)};
  }
  // After the three start-code bytes, the low 14 bits are the size and the top two a scaling hint,
  // masked off.
  if (starts(b, 12, "VP8 ") && u8(b, 23) == 0x9D && u8(b, 24) == 0x01 && u8(b, 25) == 0x2A)
    return std::pair<std::uint64_t, std::uint64_t>{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
  return std::nullopt;
}

// ImageWidth and ImageLength of the first directory (classic TIFF only).
Size tiff_size(Bytes b) {
  bool little = b[0] == 'I';
  auto u16 = [&](size_t at) { return little ? le16(b, at) : be16(b, at); };
  auto u32 = [&](size_t at) { return little ? le32(b, at) : be32(b, at); };
  if (b.size() < 8) return std::nullopt;
  size_t dir = u32(4);
  if (dir + 2 > b.size()) return std::nullopt;
  size_t entries = u16(dir);
  std::uint64_t width = 0, height = 0;
  for (size_t i = 0; i < entries; ++i) {
    // The directory is a two-byte count and then entries of 12 bytes: tag, type, count, value.
    size_t at = dir + 2 + i * 12;
    if (at + 12 > b.size()) return std::nullopt;
    std::uint32_t tag = u16(at), type = u16(at + 2);
    // A 16-bit value fills the first half of its field. Read as 32 bits in a big-endian file, 4032
    // would become 264,241,152. Other types count as 0 and so end in a refusal.
    std::uint64_t value = type == 3 ? u16(at + 8) : type == 4 ? u32(at + 8) : 0;
    if (tag == 256) width = value;
    if (tag == 257) height = value;
  }
  if (!width || !height) return std::nullopt;
  return std::pair{width, height};
}

Size bmp_size(Bytes b) {
  if (b.size() < 26) return std::nullopt;
  std::uint32_t header = le32(b, 14);
  // The oldest header, 12 bytes long, has 16-bit sizes; from 40 bytes on they are signed 32-bit.
  if (header == 12) return std::pair<std::uint64_t, std::uint64_t>{le16(b, 18), le16(b, 20)};
  if (header < 40) return std::nullopt;
  auto width = static_cast<std::int32_t>(le32(b, 18));
  auto height = static_cast<std::int32_t>(le32(b, 22));  // negative: stored top down
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  // A height of -600 gives 600; the negation is done in 64 bits.
  return std::pair<std::uint64_t, std::uint64_t>{std::uint64_t(width), std::uint64_t(height < 0 ? -std::int64_t(height) : height)};
}

// The largest image spatial extent ("ispe") declared under meta/iprp/ipco: every item,
// the primary one and a grid's tiles alike, must fit the cap.
void heif_extents(Bytes b, size_t from, size_t to, int depth, std::uint64_t& width, std::uint64_t& height) {
  size_t at = from;
  while (at + 8 <= to) {
    // A size of 1 means the real one follows in 64 bits, and 0 means the box runs to the end of
    // its parent.
    std::uint64_t size = be32(b, at);
    size_t header = 8;
    if (size == 1) {
      if (at + 16 > to) return;
      size = std::uint64_t(be32(b, at + 8)) << 32 | be32(b, at + 12);
      header = 16;
    } else if (size == 0) {
      size = to - at;
    }
    // A box smaller than its header would stop the walk from advancing, and a larger one would
    // leave its parent. Sizes found so far are kept.
    if (size < header || size > to - at) return;
    Bytes type = b.substr(at + 4, 4);
    size_t body = at + header, end = at + size_t(size);
    // Four bytes of version and flags come before meta's children. The depth ties each type to its
    // one place, so the recursion ends at 3.
    if (type == "meta" && depth == 0) heif_extents(b, body + 4, end, 1, width, height);
    if ((type == "iprp" && depth == 1) || (type == "ipco" && depth == 2)) heif_extents(b, body, end, depth + 1, width, height);
    if (type == "ispe" && depth == 3 && body + 12 <= end) {
      std::uint64_t w = be32(b, body + 4), h = be32(b, body + 8);
      // Compared by area, and width and height are kept as a pair from the same box.
      if (w * h > width * height) width = w, height = h;
    }
    at = end;
  }
}

Size heif_size(Bytes b) {
  std::uint64_t width = 0, height = 0;
  heif_extents(b, 0, b.size(), 0, width, height);
  if (!width || !height) return std::nullopt;
  return std::pair{width, height};
}

}  // namespace

std::optional<PhotoKind> photo_kind(std::string_view b) {
  if (starts(b, 0, "\xFF\xD8\xFF")) return PhotoKind::jpeg;
  if (starts(b, 0, "\x89PNG\r\n\x1A\n")) return PhotoKind::png;
  if (starts(b, 0, "RIFF") && starts(b, 8, "WEBP")) return PhotoKind::webp;
  if (starts(b, 0, "GIF87a") || starts(b, 0, "GIF89a")) return PhotoKind::gif;
  // The length is given because the signature contains a zero byte, which would end a plain C
  // string.
  if (starts(b, 0, std::string_view("II*\0", 4)) || starts(b, 0, std::string_view("MM\0*", 4))) return PhotoKind::tiff;
  if (is_heif(b)) return PhotoKind::heif;
  // Last, because two letters are the weakest signature here.
  if (starts(b, 0, "BM")) return PhotoKind::bmp;
  return std::nullopt;
}

std::optional<PhotoHeader> photo_header(std::string_view bytes) {
  auto kind = photo_kind(bytes);
  if (!kind) return std::nullopt;
  Size size;
  switch (*kind) {
    case PhotoKind::jpeg: size = jpeg_size(bytes); break;
    case PhotoKind::png: size = png_size(bytes); break;
    case PhotoKind::webp: size = webp_size(bytes); break;
    case PhotoKind::gif: size = gif_size(bytes); break;
    case PhotoKind::tiff: size = tiff_size(bytes); break;
    case PhotoKind::heif: size = heif_size(bytes); break;
    case PhotoKind::bmp: size = bmp_size(bytes); break;
  }
  if (!size) return std::nullopt;
  return PhotoHeader{*kind, size->first, size->second};
}

std::optional<PhotoHeader> acceptable_photo(std::string_view bytes) {
  auto header = photo_header(bytes);
  if (!header || header->width == 0 || header->height == 0) return std::nullopt;
  // Each side fits in 32 bits in every reader above, so the product can't overflow 64 bits.
  if (header->width * header->height > kMaxPhotoPixels) return std::nullopt;
  return header;
}

std::string photo_extension(PhotoKind kind, const std::string& content_type) {
  switch (kind) {
    case PhotoKind::jpeg: return ".jpg";
    case PhotoKind::png: return ".png";
    case PhotoKind::webp: return ".webp";
    case PhotoKind::gif: return ".gif";
    case PhotoKind::tiff: return ".tif";
    // Both endings share one kind, so the declared type decides; anything but "image/heif" gives
    // .heic.
    case PhotoKind::heif: return content_type == "image/heif" ? ".heif" : ".heic";
    case PhotoKind::bmp: return ".bmp";
  }
  return ".jpg";
}

}  // namespace oz

/*
 * Checks the header and loads the sector links and the directory into memory, leaving stream
 * contents on disk until they are asked for. load sets the sector size that every later read
 * depends on, and open hands out an object only when load succeeded. Large streams are gathered by
 * following fat_; small ones follow mini_fat_ to pieces inside the root entry's own stream. Reads
 * are const but move the one file position of in_, so two threads can't read through one object at
 * once.
 */
#include "tools/convert/compound_file.h"

#include <algorithm>
#include <cstring>

namespace oz {

namespace {

// Both markers lie above MAX_REGULAR, so one comparison tells a real sector number from a marker.
constexpr uint32_t END_OF_CHAIN = 0xFFFFFFFE, FREE = 0xFFFFFFFF, MAX_REGULAR = 0xFFFFFFFA;
constexpr char SIGNATURE[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// Lowest byte first: 01 02 00 00 gives 513. Past the end it answers FREE, which is larger than any
// table index here and so ends a chain.
uint32_t u32(const std::string& b, size_t at) {
  if (at + 4 > b.size()) return FREE;
  auto c = [&](size_t i) { return uint32_t(uint8_t(b[at + i])); };
  return c(0) | c(1) << 8 | c(2) << 16 | c(3) << 24;
}

uint16_t u16(const std::string& b, size_t at) {
  if (at + 2 > b.size()) return 0;
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// Reads at most the 64 bytes of the name field and stops at a zero unit. The unit 0x00E9 becomes
// the two bytes C3 A9.
std::string utf16le_name(const std::string& raw, size_t bytes) {
  std::string out;
  for (size_t i = 0; i + 1 < std::min<size_t>(bytes, 64); i += 2) {
    uint32_t u = u16(raw, i);
    if (u == 0) break;
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += char(0xC0 | (u >> 6));
      out += char(0x80 | (u & 0x3F));
    } else {
      out += char(0xE0 | (u >> 12));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    }
  }
  return out;
}

bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
         });
}

}  // namespace

std::optional<CompoundFile> CompoundFile::open(const std::filesystem::path& file) {
  CompoundFile cf;
  cf.in_.open(file, std::ios::binary);
  if (!cf.in_) return std::nullopt;
  std::error_code ec;
  cf.file_size_ = std::filesystem::file_size(file, ec);
  if (ec || !cf.load()) return std::nullopt;
  return cf;
}

// Sector n starts after the header, which takes one sector of the file's size.
std::string CompoundFile::sector(uint32_t index) const {
  // With 512-byte sectors, sector 0 starts at byte 512 and sector 2 at 1536. The 64-bit sum can't
  // overflow for a large index.
  uint64_t at = (uint64_t(index) + 1) * sector_size_;
  if (index > MAX_REGULAR || at >= file_size_) return "";
  std::string bytes(sector_size_, '\0');
  // An earlier short read leaves the stream in a failed state, in which the seek would do nothing.
  in_.clear();
  in_.seekg(std::streamoff(at));
  in_.read(bytes.data(), std::streamsize(sector_size_));
  bytes.resize(size_t(in_.gcount()));
  bytes.resize(sector_size_, '\0');  // a last sector cut short reads as zeros
  return bytes;
}

// The sectors of a chain, stopping at its end, at a loop or after limit sectors.
std::vector<uint32_t> CompoundFile::chain(const std::vector<uint32_t>& table, uint32_t start, size_t limit) const {
  std::vector<uint32_t> sectors;
  std::vector<bool> seen(table.size(), false);
  // Each table value is the number of the next sector: {1, 2, END_OF_CHAIN} from 0 gives 0, 1, 2.
  // End markers fail the size test, so they need no case of their own.
  for (uint32_t s = start; s < table.size() && !seen[s] && sectors.size() < limit; s = table[s]) {
    seen[s] = true;
    sectors.push_back(s);
  }
  return sectors;
}

bool CompoundFile::load() {
  std::string header(512, '\0');
  in_.read(header.data(), 512);
  if (in_.gcount() != 512 || std::memcmp(header.data(), SIGNATURE, 8) != 0) return false;
  uint16_t shift = u16(header, 0x1E), mini_shift = u16(header, 0x20);
  if ((shift != 9 && shift != 12) || mini_shift != 6) return false;
  sector_size_ = 1u << shift;
  mini_size_ = 1u << mini_shift;
  mini_cutoff_ = u32(header, 0x38);
  uint32_t fat_sectors = u32(header, 0x2C), first_dir = u32(header, 0x30);
  uint32_t first_mini_fat = u32(header, 0x3C), mini_fat_sectors = u32(header, 0x40);
  uint32_t first_difat = u32(header, 0x44), difat_sectors = u32(header, 0x48);
  uint64_t sectors_in_file = file_size_ / sector_size_ + 1;
  // Bounds the loops below by the file's real size, whatever count the header claims.
  if (fat_sectors > sectors_in_file) return false;

  // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
  std::vector<uint32_t> fat_places;
  // The 109 numbers start at 0x4C and end exactly at byte 512, the header's end.
  for (size_t i = 0; i < 109 && fat_places.size() < fat_sectors; ++i) fat_places.push_back(u32(header, 0x4C + i * 4));
  uint32_t next = first_difat;
  for (uint32_t k = 0; k < difat_sectors && next <= MAX_REGULAR && fat_places.size() < fat_sectors; ++k) {
    std::string d = sector(next);
    if (d.empty()) return false;
    // The last four bytes link to the next DIFAT sector, so a 512-byte one holds 127 numbers.
    size_t per = sector_size_ / 4 - 1;
    for (size_t i = 0; i < per && fat_places.size() < fat_sectors; ++i) fat_places.push_back(u32(d, i * 4));
    next = u32(d, per * 4);
  }
  for (uint32_t place : fat_places) {
    std::string f = sector(place);
    if (f.empty()) return false;
    for (size_t i = 0; i < sector_size_ / 4; ++i) fat_.push_back(u32(f, i * 4));
  }

  for (uint32_t s : chain(fat_, first_dir, fat_.size())) {
    std::string d = sector(s);
    for (size_t at = 0; at + 128 <= d.size(); at += 128) {
      Entry e;
      e.name = utf16le_name(d.substr(at, 64), u16(d, at + 64));
      e.type = uint8_t(d[at + 66]);
      e.start = u32(d, at + 116);
      // The upper half of the size counts only with 4096-byte sectors; otherwise it is ignored.
      e.size = u32(d, at + 120) | (sector_size_ == 4096 ? uint64_t(u32(d, at + 124)) << 32 : 0);
      if (e.type != 0) entries_.push_back(e);
    }
  }
  // read takes the front entry as the root, so it must be there and of type 5.
  if (entries_.empty() || entries_.front().type != 5) return false;

  for (uint32_t s : chain(fat_, first_mini_fat, mini_fat_sectors)) {
    std::string m = sector(s);
    for (size_t i = 0; i < sector_size_ / 4; ++i) mini_fat_.push_back(u32(m, i * 4));
  }
  return true;
}

// The pointer leads into entries_ and is good only while this object lives.
const CompoundFile::Entry* CompoundFile::find(const std::string& name) const {
  for (const auto& e : entries_)
    if (e.type == 2 && same_name(e.name, name)) return &e;
  return nullptr;
}

std::string CompoundFile::read(const Entry& entry, size_t max_bytes) const {
  size_t want = size_t(std::min<uint64_t>(entry.size, max_bytes));
  std::string out;
  if (entry.size >= mini_cutoff_ || entry.type == 5) {
    // 1000 wanted bytes in 512-byte sectors allow 1000 / 512 + 1 = 2 sectors. A chain that ends
    // early gives a shorter result.
    for (uint32_t s : chain(fat_, entry.start, want / sector_size_ + 1)) {
      if (out.size() >= want) break;
      out += sector(s);
    }
  } else {
    // Small streams live in the mini stream, itself a stream of the root entry.
    const Entry& root = entries_.front();
    std::vector<uint32_t> big = chain(fat_, root.start, fat_.size());
    for (uint32_t m : chain(mini_fat_, entry.start, want / mini_size_ + 1)) {
      // Mini sector 10 starts at byte 640 of the root's stream: with 512-byte sectors, byte 128 of
      // its second sector.
      uint64_t offset = uint64_t(m) * mini_size_;
      size_t index = size_t(offset / sector_size_);
      if (index >= big.size()) break;
      out += sector(big[index]).substr(size_t(offset % sector_size_), mini_size_);
    }
  }
  if (out.size() > want) out.resize(want);
  return out;
}

}  // namespace oz

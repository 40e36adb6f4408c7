/*
 * Damages a PDF in one of four ways: cutting its end off, flipping single bits, blanking its
 * cross-reference data or inserting repeated chunks. All random choices come from one generator in
 * a fixed order, so adding or moving a pick changes the copy that a given seed yields. Blanking
 * makes no picks and ignores the seed.
 */
#include "tests/support/damaged_copies.h"

#include <algorithm>
#include <random>

namespace oz::test {

namespace {

size_t pick(std::mt19937& random, size_t low, size_t high) {
  return std::uniform_int_distribution<size_t>(low, std::max(low, high))(random);
}

// The cross-reference section and every cross-reference stream's dictionary become spaces.
std::string wipe_xref(std::string bytes) {
  // A failed search arrives as npos: as `to` it is clamped to the end of the file, as `from` it
  // makes the range empty.
  auto blank = [&](size_t from, size_t to) {
    to = std::min(to, bytes.size());
    if (from < to) std::fill(bytes.begin() + long(from), bytes.begin() + long(to), ' ');
  };
  // Overwriting with spaces instead of erasing keeps every other byte at its old offset.
  for (size_t at = bytes.find("\nxref"); at != std::string::npos; at = bytes.find("\nxref", at + 1))
    blank(at + 1, bytes.find("trailer", at));
  for (size_t at = bytes.find("/XRef"); at != std::string::npos; at = bytes.find("/XRef", at + 1))
    blank(bytes.rfind(" obj", at), bytes.find("endstream", at));
  for (size_t at = bytes.find("startxref"); at != std::string::npos; at = bytes.find("startxref", at + 1))
    blank(at, at + 24);
  return bytes;
}

}  // namespace

const char* damage_name(Damage damage) {
  switch (damage) {
    case Damage::cut: return "cut";
    case Damage::flipped_bytes: return "flipped bytes";
    case Damage::wiped_xref: return "wiped xref";
    case Damage::repeated_chunks: return "repeated chunks";
  }
  return "";
}

std::string damaged_copy(const std::string& pdf, Damage damage, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes = pdf;
  if (bytes.size() < 64) return bytes;
  switch (damage) {
    case Damage::cut:
      // Between half and all but one of the bytes remain: 500 to 999 of 1000.
      bytes.resize(pick(random, bytes.size() / 2, bytes.size() - 1));
      break;
    case Damage::flipped_bytes:
      for (size_t k = 0, n = pick(random, 1, 24); k < n; ++k)
        bytes[pick(random, 0, bytes.size() - 1)] ^= char(1 << pick(random, 0, 7));
      break;
    case Damage::wiped_xref:
      bytes = wipe_xref(std::move(bytes));
      break;
    case Damage::repeated_chunks:
      for (size_t k = 0, n = pick(random, 1, 6); k < n; ++k) {
        size_t from = pick(random, 0, bytes.size() - 1), size = pick(random, 256, 64 * 1024);
        // substr stops at the end of the file, so a chunk may be shorter than `size`.
        std::string chunk = bytes.substr(from, size);
        size_t into = pick(random, 0, bytes.size());
        for (size_t r = 0, times = pick(random, 1, 4); r < times; ++r) bytes.insert(into, chunk);
      }
      break;
  }
  return bytes;
}

}  // namespace oz::test

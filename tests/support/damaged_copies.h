// Damaged copies of a PDF's bytes, as files come back from failing disks, cut downloads and
// broken tools. Each is fixed by its seed, so the same copy comes back on every run.
#pragma once

#include <cstdint>
#include <string>

namespace oz::test {

enum class Damage { cut, flipped_bytes, wiped_xref, repeated_chunks };

const char* damage_name(Damage damage);

std::string damaged_copy(const std::string& pdf, Damage damage, std::uint32_t seed);

}  // namespace oz::test

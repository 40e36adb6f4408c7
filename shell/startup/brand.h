// Branding values, read once from brand.json beside the program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oz {

struct Brand {
  std::string name = "Orlenzo";
  std::string ai_name = "Vessaro AI";
  std::string version = "0.1.0";
  std::string tagline = "PDF and document helper";
  std::string publisher = "Orlenzo";
  std::string update_url;
};

// The branding of this run: brand.json beside the program over the defaults, with
// update_url kept only when it is an https:// address. Read once, never changes.
const Brand& brand();

// The branding file's values over the defaults: the given file, else brand.json beside
// the program. A missing or broken file gives the defaults; blank values are ignored.
Brand load_brand(const std::optional<std::filesystem::path>& file = std::nullopt);

// The update address as offered to other parts: only an https:// address counts.
std::string offered_update_url(const std::string& url);

// The name as it may stand in file names ("App" when nothing is left).
std::string file_stem(const std::string& name);

// For the build only: brand.json beside the program, then BRAND_<KEY> from the
// environment. Throws std::runtime_error when the version is not like 1.2.3.
Brand brand_for_build(const std::optional<std::filesystem::path>& file = std::nullopt);

// brand.json's text for these values (all six keys).
std::string brand_file_text(const Brand& values);

// The branding command: no argument prints the name, "stem" the file stem, a key its
// value, an unknown key an empty line.
std::string brand_command(const Brand& values, const std::vector<std::string>& args);

}  // namespace oz

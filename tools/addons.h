// The optional helper programs ("add-ons"): their table and their state.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/record.h"

namespace oz {

struct Addon {
  const char* key;
  const char* name;
  const char* winget_id;
  const char* url;      // the download page for this system
  const char* package;  // the package of this system's package manager
  const char* size;
  const char* why;
  std::optional<std::filesystem::path> (*find)();
};

// libreoffice, tesseract, ffmpeg: the order the page lists them in.
extern const std::array<Addon, 3> ADDONS;

const Addon* find_addon(const std::string& key);

// Only where winget can install programs (Windows with winget on PATH).
bool can_install_addons();

// key, name, installed, why, size, url, can_install.
Record addon_status(const Addon& addon);

// The page calls: {addons: [...]} and the answer to an install request.
Record addons_call();
Record addon_install_call(const std::string& key);

// How to get the add-on on this system, for the person.
std::string install_it_yourself(const Addon& addon);

}  // namespace oz

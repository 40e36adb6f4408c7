// Branding values, read once from brand.json beside the program.
#pragma once

#include <string>

namespace oz {

struct Brand {
  std::string name = "Orlenzo";
  std::string ai_name = "Vessaro AI";
  std::string version = "0.1.0";
  std::string tagline = "PDF and document helper";
  std::string publisher = "Orlenzo";
  std::string update_url;  // only an https:// address counts
};

const Brand& brand();

}  // namespace oz

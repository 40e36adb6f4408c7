// The sample tour for the home screen: a fresh copy of the shipped tour in the data folder,
// so the person can change it freely while the shipped file stays as it is.
#pragma once

#include <filesystem>
#include <string>

#include "base/record.h"

namespace oz {

class Bridge;

// The shipped tour's fixed name, whatever the product is called.
inline constexpr const char* SAMPLE_SOURCE_NAME = "Welcome to Orlenzo.pdf";

// "Welcome to {brand}.pdf", with no folder separators from the name.
std::string sample_name(const std::string& brand_name);

// Copies `source` over `folder`/`sample_name(brand)`, under a temporary name first, so a tab
// that still reads the earlier copy keeps it whole. Answers the copy's path; UserError when
// the shipped tour is missing.
std::filesystem::path copy_sample(const std::filesystem::path& source, const std::filesystem::path& folder,
                                  const std::string& brand_name);

// The page call: {path} of a fresh copy of ui/sample's tour in the data folder's "sample".
Record sample_path_call();

// Adds sample_path (owner OpenMixin).
void add_sample_calls(Bridge& bridge);

}  // namespace oz

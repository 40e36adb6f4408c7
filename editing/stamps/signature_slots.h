// The two saved slots (signature and initials), the stored form built from what the page
// sends, a photographed signature cleaned to a transparent picture, and the signature's
// large picture for stamping.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "base/record.h"

namespace oz {

inline constexpr std::array<const char*, 2> SLOTS = {"signature", "initials"};

// The slot's file in the data folder; "Unknown signature kind." for any other slot.
std::filesystem::path slot_file(const std::string& slot);
bool is_slot(const std::string& slot);

// The stored form, or null: nothing saved, unreadable, or an unknown slot.
std::optional<Record> load_signature(const std::string& slot = "signature");
void save_signature(const Record& stored, const std::string& slot = "signature");
// How a question names the stored form: "typed '<name>'", else "hand-drawn" (drawn or photographed).
std::string signature_label(const Record& stored);

// An image form's stored PNG as it is; ink and typed forms drawn at width x height.
std::string signature_png(const Record& stored, int width = 600, int height = 240);

struct SignatureArt {
  std::string png;
  double aspect;  // width / height
};
// Large and trimmed to the drawn part; "That signature is empty - draw or type it again."
SignatureArt signature_art(const Record& stored);

// The stored form of the page's record, refusing what can't be a signature.
Record build_signature(const Record& sent);

// A photo of ink on paper as base64 text of a transparent PNG cropped to the ink.
std::string clean_signature_image(const std::filesystem::path& path);

// The transparency of one pixel of grey level v against the cut between ink and paper.
int ink_alpha(int v, int cut);

}  // namespace oz

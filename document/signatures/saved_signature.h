// A saved hand signature: its record in a slot file of the data folder, the handwriting
// fonts installed here, and its drawing as a transparent PNG.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "document/fonts/font_index.h"

namespace oz {

// A dark ink blue, for records that name no colour.
inline constexpr const char* DEFAULT_INK = "#1a237e";

// Name parts that mark a handwriting face in the installed-font index.
inline constexpr std::array<const char*, 26> SCRIPT_FONT_HINTS = {
    "segoescript",   "segoeprint",     "inkfree",       "gabriola",        "lucidahandwriting", "brushscript",
    "freestylescript", "frenchscript", "mistral",       "vladimirscript",  "edwardianscript",   "kunstler",
    "palacescript",  "monotypecorsiva", "bradleyhand",  "snellroundhand",  "zapfino",           "pristina",
    "vivaldi",       "rage",           "harlow",        "greatvibes",      "dancingscript",     "pacifico",
    "satisfy",       "caveat"};

// The ink or typed record of the file; a bare list of strokes is ink without a colour, an
// empty list is nothing. Anything unreadable or of another type is nothing.
std::optional<Record> load_signature_file(const std::filesystem::path& file);

// Writes the record under a temporary name and renames it over the file, readable by the
// owner alone; the folder is made (owner-only) when missing. Throws std::system_error.
void save_signature_file(const std::filesystem::path& file, const Record& record);

struct ScriptFont {
  std::string label;  // the file name without extension
  std::string path;
};
// The index's handwriting faces without bold, italic or semibold keys, one per file, sorted
// by label without regard to case.
std::vector<ScriptFont> script_fonts(const FontIndex& index);
std::vector<ScriptFont> script_fonts();

// An ink or typed record drawn on a transparent width x height picture, as PNG. A typed
// name takes letters its face lacks from installed faces; UserError when none has some.
std::string render_signature_png(const Record& record, int width = 600, int height = 240);

// The size a typed name is drawn at: from the height down in steps of 15 percent (whole
// sizes) while above 8, until measure(size) fits width - 20 by height - 20; else the last tried.
struct InkExtent {
  double w, h;
};
int typed_signature_size(int width, int height, const std::function<InkExtent(int)>& measure);

}  // namespace oz

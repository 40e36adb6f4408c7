// The notes page calls: a markup's note and colour, the notes box, and the notes export.
#pragma once

#include <filesystem>

#include "base/args.h"
#include "base/record.h"

namespace oz {

class Bridge;
class CallTable;

Record annot_note(Bridge& bridge, const Args& args);
Record annot_colour(Bridge& bridge, const Args& args);
Record doc_notes(Bridge& bridge, const Args& args);
Record export_notes(Bridge& bridge, const Args& args);

// Where an export goes when no path is given: beside the document (or "Document.pdf" in
// Documents), named for it without "_edited", " - notes.md" or ".json", made free.
std::filesystem::path notes_file_for(const std::filesystem::path& base, const std::string& extension);

void add_notes_calls(CallTable& calls);

}  // namespace oz

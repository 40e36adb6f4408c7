// The core's calls on documents: open, unlock, render, page operations, undo, save, close.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "shell/bridge/call_table.h"
#include "shell/bridge/tab.h"
#include "base/record.h"

namespace oz {

class Bridge;
class PdfModel;

// Registered as core calls: open_file, unlock; save, save_as; render_page ... signature_status.
void add_open_calls(CallTable& calls);
void add_save_calls(CallTable& calls);
void add_page_calls(CallTable& calls);

// The open tab whose source or target is this file (fully resolved paths), or none.
TabPtr tab_for(Bridge& bridge, const std::filesystem::path& file);

// A new tab on screen for an opened model; answers DocumentInfo with memory, remembers, kept, tabs.
Record adopt(Bridge& bridge, std::shared_ptr<PdfModel> model, const std::string& password,
             std::optional<std::filesystem::path> source, Record converted);

// The PDF that really is on disk for the current tab: its target, else its source unless
// the source is another kind of file that was opened as a PDF copy.
std::optional<std::filesystem::path> on_disk(const Tab& tab);

// "<stem>_edited.pdf" beside the file (one trailing "_edited" dropped), made free with " (n)".
std::filesystem::path saved_name(const std::filesystem::path& file);

// XDG_DOCUMENTS_DIR when set, else the Documents folder of the home folder, else the home folder.
std::filesystem::path documents_dir();

// The file files made from the tab's document are named after: its source, else its path, else
// Document.pdf in documents_dir().
std::filesystem::path derived_base_file(Bridge& bridge);
// That file without its extension and a trailing "_edited".
std::filesystem::path derived_base(Bridge& bridge);

// The paths chosen in the open dialog of a kind ("pdf", "doc", ...): {paths} or {error}.
Record pick_paths(Bridge& bridge, const std::string& kind, bool many);

}  // namespace oz

/*
 * Places the user's hand signature on the current page and removes the stored one. Placing first
 * settles which signature to use, either the stored one or a new one that is built and saved, then
 * stamps it into the model and redraws the page. Errors end in a message box.
 */
#include "desktop_editor/editor.h"

#include <filesystem>

#include "document/signatures/saved_signature.h"
#include "editing/stamps/hand_signature.h"
#include "editing/stamps/signature_slots.h"
#include "signing/identity.h"

namespace oz::editor {

namespace {

// Gives an empty string when the profile has no name or holds something other than text there.
std::string profile_name() {
  Record profile = load_profile();
  return profile.contains("name") && profile["name"].is_string() ? profile["name"].get<std::string>() : "";
}

}  // namespace

// The saved signature, or a new one made in the dialog and saved; nothing when cancelled.
std::optional<Record> Editor::signature_to_place() {
  std::optional<Record> stored = load_signature();
  if (stored) {
    Answer use = ui_.ask_yes_no_cancel("Signature", "Use your saved " + signature_label(*stored) +
                                                        " signature?\n\nYes = use it\nNo = make a new one");
    if (use == Answer::cancel) return std::nullopt;
    if (use == Answer::yes) return stored;
  }
  // Reached when nothing is stored or the user answered No. The new signature is saved before it
  // is returned, so it is kept even if placing it then fails.
  std::vector<std::string> styles;
  for (const ScriptFont& font : script_fonts()) styles.push_back(font.label);
  std::optional<Record> made = ui_.ask_signature(profile_name(), styles);
  if (!made) return std::nullopt;
  Record built = build_signature(*made);
  save_signature(built);
  return built;
}

void Editor::place_signature(const Rect& page_rect) {
  if (!model_) return;
  try {
    std::optional<Record> stored = signature_to_place();
    if (!stored) return;
    place_hand_signature(*model_, state_.page_no, page_rect, *stored);
  } catch (const std::exception& e) {
    ui_.show_error(kAppTitle, e.what());
  }
  show_page();
}

void Editor::clear_saved_signature() {
  try {
    // Removing a file that does not exist is no error here, so the message below appears then too.
    std::filesystem::remove(slot_file("signature"));
  } catch (const std::exception& e) {
    ui_.show_error(kAppTitle, e.what());
    return;
  }
  ui_.show_info(kAppTitle, "Saved signature removed.");
}

}  // namespace oz::editor

// The saved signature and initials as the page sees them.
#include <filesystem>

#include "base/errors.h"
#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "document/signatures/saved_signature.h"
#include "editing/stamps/signature_slots.h"
#include "editing/stamps/stamp_calls.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr size_t MAX_OFFERED_FONTS = 8;
constexpr uintmax_t MAX_FONT_BYTES = 2097152;

// Calls that leave the slot out mean the signature, not the initials.
std::string slot_arg(const Args& args, size_t i) { return args.has(i) ? args.text(i) : "signature"; }

Record preview_of(const Record& stored) {
  SignatureArt art = signature_art(stored);
  return {{"preview", data_url(art.png, "image/png")}, {"aspect", art.aspect}};
}

// Reading is lenient: an unknown slot answers with a null signature, whereas signature_set and
// signature_clear refuse it through slot_file.
Record slot_answer(const std::string& slot) {
  std::optional<Record> stored = load_signature(slot);
  if (!stored) return {{"signature", nullptr}};
  // Stays null for drawn and photographed forms, which have no name.
  Record name = stored->value("type", "") == "typed" ? stored->value("name", Record()) : Record();
  Record answer = {{"signature", {{"type", stored->value("type", "")}, {"colour", stored->value("colour", DEFAULT_INK)}, {"name", name}}}};
  // A stored signature that can't be drawn is still reported, with a null preview and a stand-by
  // aspect of 3, so the page can offer to replace or clear it.
  try {
    Record preview = preview_of(*stored);
    answer["preview"] = preview["preview"];
    answer["aspect"] = preview["aspect"];
  } catch (const std::exception& e) {
    log().warning(std::string("signature preview failed: ") + e.what());
    answer["preview"] = nullptr;
    answer["aspect"] = 3;
  }
  return answer;
}

}  // namespace

Record signature_get(Bridge&, const Args& args) {
  args.at_most(1);
  return slot_answer(slot_arg(args, 0));
}

Record signature_fonts(Bridge&, const Args& args) {
  args.at_most(0);
  Record fonts = Record::array();
  for (const ScriptFont& font : script_fonts()) {
    // Counts the fonts accepted so far, so one that is too large or unreadable does not use up a
    // place.
    if (fonts.size() >= MAX_OFFERED_FONTS) break;
    std::error_code ec;
    uintmax_t size = fs::file_size(font.path, ec);
    if (ec || size > MAX_FONT_BYTES) continue;
    try {
      // The id is the label, not the file path; build_signature looks the path up again from the
      // label it gets back.
      fonts.push_back({{"label", font.label}, {"id", font.label}, {"url", data_url(read_file(font.path), "font/ttf")}});
    } catch (const std::system_error&) {
      continue;  // unreadable: not offered
    }
  }
  return {{"fonts", fonts}};
}

// The order matters: slot, form and drawing are all checked before save_signature, so a failure in
// any of them leaves the stored file as it was.
Record signature_set(Bridge&, const Args& args) {
  args.at_most(2);
  std::string slot = slot_arg(args, 1);
  slot_file(slot);  // an unknown slot is refused before anything is built
  Record stored = build_signature(args.at(0));
  signature_art(stored);  // a signature that can't be drawn never replaces the saved one
  save_signature(stored, slot);
  return slot_answer(slot);
}

// Builds and draws exactly as signature_set does, but saves nothing.
Record signature_preview(Bridge&, const Args& args) {
  args.at_most(1);
  return preview_of(build_signature(args.at(0)));
}

Record signature_clear(Bridge&, const Args& args) {
  args.at_most(1);
  std::string slot = slot_arg(args, 0);
  fs::path file = slot_file(slot);
  std::error_code ec;
  // Removing a file that does not exist is no error for std::filesystem, so clearing an empty slot
  // succeeds; a real failure is thrown below.
  fs::remove(file, ec);
  if (ec) throw std::system_error(ec, file.string());
  return {{"signature", nullptr}, {"status", slot == "initials" ? "Saved initials removed." : "Saved signature removed."}};
}

}  // namespace oz

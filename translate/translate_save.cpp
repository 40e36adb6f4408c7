/*
 * Saves a translation as a text file or a PDF, and proposes a name for either. Both saves go the
 * same way: refuse empty input, settle the path through save_path, write, and answer with saved().
 * A cancelled or missing window comes back as a record, unusable input as a UserError. The PDF
 * save also collects the pages' pictures, kept in one store until the document or its change
 * serial differs. The bridge lock is taken in short spells, for the document's path and for each
 * page in turn.
 */
#include "translate/translate_save.h"

#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "ai/docprep/doc_prep.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/log.h"
#include "base/path_args.h"
#include "document/model/pdf_model.h"
#include "document/text/unicode_text.h"
#include "shell/bridge/bridge.h"
#include "shell/files/places.h"
#include "shell/files/save_target.h"
#include "translate/bridge_translate.h"
#include "translate/languages.h"
#include "translate/translate_pdf.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr const char* NOTHING = "Nothing translated yet.";

struct Kind {
  const char* extension;
  FileFilter filter;
};
const Kind TEXT{".txt", {"Text files (*.txt)", {"*.txt"}}};
const Kind PDF{".pdf", {"PDF files (*.pdf)", {"*.pdf"}}};

// The tab's document file: its source, else its model's file, else Documents/Document.pdf.
fs::path document_file(Bridge& bridge) {
  // The path is returned as a copy, so nothing of the tab is used once the lock is released.
  auto held = bridge.lock();
  Tab& tab = bridge.tab();
  if (tab.source) return *tab.source;
  if (tab.model && tab.model->path()) return *tab.model->path();
  return home_dir() / "Documents" / "Document.pdf";
}

struct Chosen {
  std::optional<fs::path> path;
  Record answer;  // {cancelled} or {error} when there is no path
};

// The document's title and the language, beside the document, made free with " (2)" and on.
fs::path proposed_path(Bridge& bridge, const std::string& language, const Kind& kind) {
  fs::path file = document_file(bridge);
  std::string name = translate::file_name(file.filename().string(), language);
  // Swaps the last four characters for the kind's extension, also four long, so it counts on
  // file_name() ending in an extension of that length. A name under four characters would make the
  // position wrap and replace() throw.
  name.replace(name.size() - 4, 4, kind.extension);
  return unique(file.parent_path() / name);
}

// A given path skips the window and isn't made unique; it gets the extension rule here, while the
// window is handed the same rule. When `path` is empty the caller must return `answer` as it is.
Chosen save_path(Bridge& bridge, const std::string& language, const Kind& kind, const std::optional<std::string>& given) {
  fs::path target;
  if (given) {
    target = fs::path(*given);
    // A page-sent path is taken only as a full path, never relative to wherever the app runs.
    if (!target.is_absolute() || !target.has_filename()) throw UserError("Choose a full path to save the translation to.");
  } else {
    PageWindow* window = bridge.window();
    if (!window) return {std::nullopt, {{"error", "Saving needs the app window."}}};
    fs::path proposed = proposed_path(bridge, language, kind);
    auto picked = choose_save_target(*window, proposed.parent_path(), proposed.filename().string(), {kind.filter},
                                     extension_rule(kind.extension));
    if (!picked) return {std::nullopt, {{"cancelled", true}}};
    return {*picked, Record()};
  }
  return {extension_rule(kind.extension)(target), Record()};
}

Record saved(const fs::path& target) {
  return {{"saved", target.string()}, {"status", "Saved " + target.filename().string() + "."}};
}

// The entries worth writing: whole page indexes from 0, with a translation that is not blank.
translate::Translations kept_translations(const Record& given) {
  translate::Translations kept;
  if (!given.is_object()) return kept;
  for (const auto& [key, value] : given.items()) {
    int index = -1;
    auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
    // The whole key must be a number: "3" passes, "3a" leaves a rest, an empty key doesn't parse,
    // "-1" is negative, and one too large for an int is an error. Such entries are skipped without
    // failing the save.
    if (error != std::errc() || end != key.data() + key.size() || index < 0) continue;
    if (value.is_string() && !is_blank_utf8(value.get<std::string>())) kept[index] = value.get<std::string>();
  }
  return kept;
}

// The pictures of one document's pages, kept while it stays as it is: each save of its
// translation would draw every source page again to find them.
struct KeptPictures {
  std::mutex mu;
  // Weak, so the store doesn't keep a closed document alive; once expired it no longer matches and
  // the pages are cleared.
  std::weak_ptr<PdfModel> model;
  uint64_t serial = 0;
  translate::PicturesByPage pages;
};

// One store serves every document, so saving a second one drops the pictures of the first.
KeptPictures& kept_pictures() {
  static KeptPictures kept;
  return kept;
}

// Each page's pictures under the lock for that page alone, so the window never waits long.
translate::PicturesByPage pictures_of(Bridge& bridge, const translate::Translations& kept) {
  translate::PicturesByPage pictures;
  KeptPictures& store = kept_pictures();
  for (const auto& [index, text] : kept) {
    auto held = bridge.lock();
    PdfModel& model = bridge.need_doc();
    // A translation past the last page stays in `kept`; it only gets no pictures.
    if (index >= model.page_count()) continue;
    std::shared_ptr<PdfModel> shared = bridge.tab().model;
    {
      std::lock_guard guard(store.mu);
      // Another document or another serial empties the store: pictures kept at serial 7 aren't
      // used at serial 8.
      if (store.model.lock() != shared || store.serial != model.change_serial()) {
        store.model = shared;
        store.serial = model.change_serial();
        store.pages.clear();
      }
      auto known = store.pages.find(index);
      if (known != store.pages.end()) {
        pictures[index] = known->second;
        continue;
      }
    }
    try {
      std::vector<translate::PicturePlace> found = translate::page_pictures(model, index);
      std::lock_guard guard(store.mu);
      // The store was unlocked during the drawing, so it is checked again; if it has moved on, the
      // pictures serve this save only. An empty list is kept too, which spares drawing a page
      // without pictures again.
      if (store.model.lock() == shared && store.serial == model.change_serial()) store.pages[index] = found;
      pictures[index] = std::move(found);
    } catch (const std::exception& e) {
      // The page goes into the PDF without its pictures. Nothing was stored for it, so the next
      // save tries again.
      log().warning("translate pdf: pictures of page " + std::to_string(index + 1) + ": " + e.what());
    }
  }
  return pictures;
}

}  // namespace

Record translate_save(Bridge& bridge, const Args& args) {
  args.at_most(3);
  std::optional<std::string> given = optional_path_arg(args, 2);
  // A missing text, or one that isn't a string, counts as empty and meets the same UserError.
  std::string text = args.has(0) && args.at(0).is_string() ? args.text(0) : "";
  if (is_blank_utf8(text)) throw UserError(NOTHING);
  std::string language = translate::language_name(args.has(1) ? args.text(1) : std::string());
  Chosen chosen = save_path(bridge, language, TEXT, given);
  if (!chosen.path) return chosen.answer;
  std::u32string letters = utf8_to_u32(text);
  // The file starts with the UTF-8 byte order mark and ends in one newline: "Hello \n\n" becomes
  // the mark, "Hello" and "\n". Trimming works on whole code points, so no character is cut in the
  // middle.
  std::string body = "\xEF\xBB\xBF" + u32_to_utf8(trim_end(letters)) + "\n";
  need_folder_of(*chosen.path);
  write_file(*chosen.path, body);
  return saved(*chosen.path);
}

Record translate_save_pdf(Bridge& bridge, const Args& args) {
  args.at_most(3);
  std::optional<std::string> given = optional_path_arg(args, 2);
  translate::Translations kept = kept_translations(args.has(0) ? args.at(0) : Record());
  if (kept.empty()) throw UserError(NOTHING);
  // Only the name: the pages' texts aren't read again for a save.
  std::string name = ai::document_name(bridge);
  const translate::Language& language = translate::language(args.has(1) ? args.text(1) : std::string());
  Chosen chosen = save_path(bridge, language.name, PDF, given);
  if (!chosen.path) return chosen.answer;
  // Collected only once the path is settled, so a cancelled window costs no page drawing.
  translate::PicturesByPage pictures = pictures_of(bridge, kept);
  // value() throws on anything but an object, hence the check first. Without a string under "lang"
  // the tag is empty, the same as make_pdf's default.
  std::string lang = language.entry.is_object() && language.entry.value("lang", Record()).is_string()
                         ? language.entry["lang"].get<std::string>()
                         : "";
  try {
    translate::make_pdf(*chosen.path, name, language.name, kept, pictures, lang);
  } catch (const std::system_error& e) {
    std::string reason = e.code().message();
    // When the error code has no message of its own, the exception's text stands in.
    throw UserError("Couldn't save " + chosen.path->filename().string() + " - " + (reason.empty() ? e.what() : reason) + ".");
  }
  return saved(*chosen.path);
}

Record translate_save_name(Bridge& bridge, const Args& args) {
  args.at_most(2);
  std::string language = translate::language_name(args.has(0) ? args.text(0) : std::string());
  // Anything but "pdf", or nothing at all, proposes the text file's name.
  const Kind& kind = args.has(1) && args.text(1) == "pdf" ? PDF : TEXT;
  return {{"path", proposed_path(bridge, language, kind).string()}};
}

void add_translate_save_calls(CallTable& calls) {
  calls.add({"translate_save_name", TRANSLATE_OWNER, Wrapper::safe, &translate_save_name});
  calls.add({"translate_save", TRANSLATE_OWNER, Wrapper::safe, &translate_save});
  calls.add({"translate_save_pdf", TRANSLATE_OWNER, Wrapper::safe, &translate_save_pdf});
}

}  // namespace oz

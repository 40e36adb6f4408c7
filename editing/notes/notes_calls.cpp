/*
 * Handles notes on markups, their colour, the document's notes box and the export of all of these
 * to a file. The two markup calls keep the bridge lock while they find, check and change the
 * annotation. The notes box and the export hold it only to copy what they need from the tab and
 * the model, then use the memory store and the disk without it. An export runs from the model to a
 * record, adds the stored memory, renders the text and writes it, falling back to the documents
 * folder.
 */
#include "editing/notes/notes_calls.h"

#include <fstream>

#include "base/path_args.h"
#include "document/annots/edits/annot_edit.h"
#include "document/annots/edits/annot_find.h"
#include "document/annots/looks/annot_look.h"
#include "document/model/model_step.h"
#include "document/mupdf/mu_pdf.h"
#include "editing/edit_result.h"
#include "editing/notes/notes_export.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_calls.h"
#include "shell/memory/memory_store.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// Handed to hex_rgb as the fallback colour.
constexpr Rgb MARKUP_YELLOW = {1, 0.85, 0.1};

bool is_markup_annot(pdf_annot* annot) {
  enum pdf_annot_type t = mu_call([&](fz_context* ctx) noexcept { return pdf_annot_type(ctx, annot); });
  return t == PDF_ANNOT_HIGHLIGHT || t == PDF_ANNOT_UNDERLINE || t == PDF_ANNOT_STRIKE_OUT || t == PDF_ANNOT_SQUIGGLY;
}

std::string contents_of(pdf_annot* annot) {
  std::string text;
  mu_try([&](fz_context* ctx) noexcept { text = pdf_annot_contents(ctx, annot); });
  return text;
}

void write_in_place(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), std::streamsize(text.size()));
  if (out) out.flush();
  // Reached when opening, writing or flushing failed, as each step runs only on a good stream. The
  // type matters: export_notes catches system_error to try another folder. EIO stands in when
  // errno holds nothing.
  if (!out) throw std::system_error(errno ? errno : EIO, std::generic_category(), "can't write " + file.string());
}

// 1 gives "1 note"; 0 and 2 give "0 notes" and "2 notes".
std::string count_phrase(size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// "2 highlights and 1 note", or "your notes".
std::string what_was_exported(const Record& record, size_t& count) {
  // Markups of every kind count as highlights, underlines included; sticky notes and text boxes
  // both count as notes. A group with none is left out of the phrase.
  size_t highlights = 0, notes = 0;
  for (const Record& page : record["pages"])
    for (const Record& item : page["items"]) {
      std::string kind = item["kind"].get<std::string>();
      (kind == "note" || kind == "text box" ? notes : highlights) += 1;
    }
  count = highlights + notes;
  std::string what;
  if (highlights) what = count_phrase(highlights, "highlight");
  if (notes) what += (what.empty() ? "" : " and ") + count_phrase(notes, "note");
  return what.empty() ? "your notes" : what;
}

// A path the page sent: absolute only, with the format's extension.
fs::path sent_path(const std::string& given, const std::string& extension) {
  fs::path file(given);
  if (!file.is_absolute()) throw ValueError("The export needs a full path.");
  // With "md", a path ending in "list.txt" becomes "list.md". The comparison minds capitals, so
  // "list.MD" becomes "list.md" too.
  if (file.extension() != "." + extension) file.replace_extension(extension);
  return file;
}

}  // namespace

// "Report_edited.pdf" gives "Report - notes.md". The size test comes first because the subtraction
// would wrap round for a stem shorter than the suffix. One suffix is removed, not repeated ones.
fs::path notes_file_for(const fs::path& base, const std::string& extension) {
  std::string stem = base.stem().string();
  const std::string edited = "_edited";
  if (stem.size() >= edited.size() && stem.compare(stem.size() - edited.size(), edited.size(), edited) == 0)
    stem.erase(stem.size() - edited.size());
  return unique(base.parent_path() / (stem + " - notes." + extension));
}

Record annot_note(Bridge& bridge, const Args& args) {
  args.at_most(3);
  std::string text = trimmed(args.text(2));
  auto held = bridge.lock();
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  pdf_annot* annot = annot_on_page(model, i, args.at(1));
  if (!is_markup_annot(annot))
    throw UserError("Only highlights, underlines and strike-throughs have notes - use Edit text for this.");
  std::string before = trimmed(contents_of(annot));
  // Both sides are trimmed, so a change in the surrounding white space alone makes no edit.
  if (text == before) return edit_result(bridge, std::nullopt, "Nothing changed.");
  set_annot_text(model, i, annot_xref(annot), text);
  // Equal texts have already returned, so an empty text here means that there was a note to
  // remove.
  const char* status = text.empty()      ? "Note removed."
                       : !before.empty() ? "Note changed."
                                         : "Note added. Point at the highlight to read it.";
  return edit_result(bridge, i, status);
}

Record annot_colour(Bridge& bridge, const Args& args) {
  args.at_most(3);
  // A missing colour becomes an empty string, for which the markup yellow below is the fallback.
  std::string colour = args.optional_text(2).value_or("");
  auto held = bridge.lock();
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  pdf_annot* annot = annot_on_page(model, i, args.at(1));
  if (!is_markup_annot(annot)) throw UserError("Only highlights, underlines and strike-throughs can change colour.");
  int xref = annot_xref(annot);
  Rgb rgb = hex_rgb(colour, MARKUP_YELLOW);
  one_step(model, [&] {
    pdf_annot* fresh = find_annot(model.hold_page(i), xref);
    if (!fresh) return;
    float c[3] = {float(rgb[0]), float(rgb[1]), float(rgb[2])};
    mu_try([&](fz_context* ctx) noexcept { pdf_set_annot_color(ctx, fresh, 3, c); });
    // The colour entry and the drawn appearance are separate in a PDF, so the look is refreshed
    // after the colour is set.
    refresh_look(fresh);
  });
  return edit_result(bridge, i, "Colour changed.");
}

Record doc_notes(Bridge& bridge, const Args& args) {
  args.at_most(1);
  // No argument reads the notes box. A given text is stored, even an empty one, which is how the
  // box is cleared.
  std::optional<std::string> text = args.optional_text(0);
  std::optional<std::string> key;
  {
    auto held = bridge.lock();  // only to copy the key: the memory has its own lock
    key = bridge.tab().doc_key;
  }
  // Without a document key there is nowhere to keep notes: a given text is not stored, and
  // "remembers" tells the page so.
  if (!key) return Record{{"notes", ""}, {"remembers", false}};
  Record memory = text ? memory_store().update(*key, Record{{"notes", *text}}) : memory_store().load(*key);
  std::string notes = memory.contains("notes") && memory["notes"].is_string() ? memory["notes"].get<std::string>() : "";
  return Record{{"notes", notes}, {"remembers", true}};
}

Record export_notes(Bridge& bridge, const Args& args) {
  args.at_most(2);
  // Anything but "json" exports Markdown.
  std::string extension = args.optional_text(0).value_or("md") == "json" ? "json" : "md";
  std::optional<std::string> given = optional_path_arg(args, 1);
  // A given path is checked before the document is read, so a relative one fails early.
  fs::path target = given ? sent_path(*given, extension) : fs::path();
  Record record;
  std::optional<std::string> key;
  std::optional<fs::path> base;
  {
    // The lock covers reading the model and copying the tab's key and path; loading the memory and
    // writing the file happen after its release.
    auto held = bridge.lock();
    PdfModel& model = bridge.need_doc();
    Tab& tab = bridge.tab();
    base = tab.source ? tab.source : model.path();
    key = tab.doc_key;
    std::string document = base ? base->filename().string() : "Document.pdf";
    record = notes_record(model, document, std::time(nullptr));
  }
  if (key) add_memory(record, memory_store().load(*key));
  std::string text = extension == "json" ? notes_json(record) : notes_markdown(record);
  if (!given) target = notes_file_for(base ? *base : documents_dir() / "Document.pdf", extension);
  bool elsewhere = false;
  try {
    write_in_place(target, text);
  } catch (const std::system_error&) {
    // The name is made free here, so the fallback doesn't overwrite a file already in the
    // documents folder. A second failure is not caught and ends the call.
    target = unique(documents_dir() / target.filename());
    write_in_place(target, text);
    elsewhere = true;
  }
  size_t count = 0;
  std::string what = what_was_exported(record, count);
  std::string status = "Exported " + what + " as " + target.filename().string();
  // The person looks for it where they asked: say where it went instead.
  if (elsewhere) status += " in " + target.parent_path().string() + " - the folder chosen can't be written to";
  return Record{{"saved", target.string()}, {"count", count}, {"status", status + "."}};
}

// Each call is registered by the name the page uses, all with the same wrapper.
void add_notes_calls(CallTable& calls) {
  for (auto [name, fn] : {std::pair{"annot_note", &annot_note}, {"annot_colour", &annot_colour},
                          {"doc_notes", &doc_notes}, {"export_notes", &export_notes}})
    calls.add({name, "NotesMixin", Wrapper::safe, fn});
}

}  // namespace oz

// Fixing a word and rewriting a paragraph: what is under the point, the text dialog over
// it, and the edit with the face the dialog chose.
#include <cmath>
#include <cstdio>

#include "desktop_editor/editor.h"
#include "desktop_editor/text_status.h"
#include "document/fonts/font_names.h"
#include "document/text/text_edit.h"
#include "document/text/unicode_text.h"
#include "editing/text_fonts.h"

namespace oz::editor {

namespace {

constexpr size_t kDetailsShown = 1500;

// What the dialog gave back, with the face resolved for the new text.
struct Edited {
  std::string text;
  double size = 0;
  ResolvedFont font;
  int align = 0;
};

// The last member is a raw pointer borrowed from the hit's own font reference, so the hit has to
// outlive the FontSource made from it. A paragraph carries no such reference and passes null.
FontSource source_of(const SpanHit& hit) { return {hit.span.font, hit.span.flags, hit.span.font_ref.get()}; }
FontSource source_of(const Paragraph& p) { return {p.font, p.flags, nullptr}; }

FontChoice choice_of(const ResolvedFont& font) {
  return {font.resource, font.bytes, font.page_font, font.codes, font.description};
}

// The page's own face for the text, else the built-in Helvetica saying why.
ResolvedFont original_font(pdf_page* page, const FontSource& source, const std::string& text) {
  // A failed lookup doesn't stop the edit: the reason goes into the description, which ask_edit
  // puts in the dialog's first font entry, after "Original - ".
  try {
    return font_for(page, source, std::nullopt, text);
  } catch (const std::exception& e) {
    return {"helv", std::nullopt, std::string("built-in Helvetica (font lookup failed: ") + e.what() + ")"};
  }
}

std::string last_characters(const std::string& text, size_t n) {
  // Cut by code point, not by byte, so a multi-byte UTF-8 letter is never split at the front of
  // the tail.
  std::u32string letters = utf8_to_u32(text);
  if (letters.size() <= n) return text;
  return u32_to_utf8(std::u32string_view(letters).substr(letters.size() - n));
}

// What ask_edit needs of the word or paragraph. An empty align, as for a single word, leaves the
// alignment list out of the dialog.
struct Target {
  std::string title, text;
  FontSource source;
  double size = 0;
  bool several_lines = false;
  std::optional<int> align;
};

// The text dialog over the target; none when cancelled or when it could not be built. The
// page is not held while the dialog is open.
std::optional<Edited> ask_edit(EditorUi& ui, const PdfModel& model, int i, const Target& target) {
  EditorUi::TextDialog dialog{target.title, target.text, {}, "", target.size, target.several_lines, target.align};
  {
    // The inner scope drops the page before the dialog opens. This first lookup is for the old
    // text and only supplies the description shown.
    PagePtr page = model.page(i);
    dialog.fonts.push_back("Original - " + original_font(page.get(), target.source, target.text).description);
  }
  for (const NamedFont& f : kChoosableFonts) dialog.fonts.push_back(f.name);
  std::string family = font_family(target.source.name);
  dialog.detected = family.empty() ? "unknown" : family;
  std::optional<EditorUi::TextChoice> chosen;
  try {
    chosen = ui.ask_text_edit(dialog);
  } catch (const std::exception& e) {
    ui.show_error("Edit text", "Could not open the editor dialog:\n\n" + last_characters(e.what(), kDetailsShown));
    return std::nullopt;
  }
  // Closing the dialog is not an error, so nothing is reported and the callers simply stop.
  if (!chosen) return std::nullopt;
  Edited edited{chosen->text, chosen->size, {}, chosen->align};
  PagePtr page = model.page(i);
  // Entry 0 is "Original", so entry 1 is kChoosableFonts[0]. An index outside the list falls back
  // to the original face. The face is looked up again here because the new text may hold letters
  // the old text did not.
  int font = chosen->font;
  if (font <= 0 || font > int(kChoosableFonts.size()))
    edited.font = original_font(page.get(), target.source, normalise_text(chosen->text));
  else
    edited.font = font_for(page.get(), target.source, kChoosableFonts[size_t(font - 1)].name, chosen->text);
  return edited;
}

}  // namespace

std::string shrink_note(double asked, double used) {
  // Differences under a hundredth of a point count as no change, so 11 against 10.995 gives an
  // empty note.
  if (std::abs(used - asked) < 0.01) return "";
  char text[32];
  // Two decimals are printed, then trailing zeros go until one decimal is left: "10.50" becomes
  // "10.5", and "10.00" stops at "10.0" because the next character back is the point.
  std::snprintf(text, sizeof text, "%.2f", used);
  std::string size = text;
  while (size.back() == '0' && size[size.size() - 2] != '.') size.pop_back();
  return " (shrunk to " + size + "pt to fit)";
}

// The point is in page space, not canvas pixels. The page is held only for the hit test; the hit
// is kept by value across the dialog and then handed to the edit, with the word's own colour.
void Editor::fix_word_at(Point page_point) {
  if (!model_) return;
  const int i = state_.page_no;
  std::optional<SpanHit> hit;
  {
    PagePtr page = model_->page(i);
    hit = span_at(page.get(), page_point);
  }
  if (!hit) {
    ui_.set_status("No text under the cursor - use 'Text box' to add new text.");
    return;
  }
  std::optional<Edited> edit =
      ask_edit(ui_, *model_, i,
               {"Replace text", normalise_text(hit->span.text), source_of(*hit), hit->span.size, false, std::nullopt});
  if (!edit) return;
  try {
    Retyped done = whiteout_retype(*model_, i, *hit, edit->text, edit->size, colour_of_srgb(hit->span.color),
                                   choice_of(edit->font));
    show_page();
    ui_.set_status("Replaced using " + done.font + ". Ctrl+Z to undo.");
  } catch (const std::exception& e) {
    // Redrawn on failure too, so the canvas shows the document as the failed edit left it before
    // the error appears.
    show_page();
    ui_.show_error(kAppTitle, e.what());
  }
}

// Follows the same steps as fix_word_at, but over the whole block, with several lines, an
// alignment and the block's own line height passed on.
void Editor::rewrite_paragraph_at(Point page_point) {
  if (!model_) return;
  const int i = state_.page_no;
  std::optional<Paragraph> p;
  {
    PagePtr page = model_->page(i);
    p = block_at(page.get(), page_point);
  }
  if (!p) {
    ui_.set_status("No paragraph under the cursor.");
    return;
  }
  std::optional<Edited> edit =
      ask_edit(ui_, *model_, i, {"Rewrite paragraph", p->text, source_of(*p), p->size, true, p->align});
  if (!edit) return;
  try {
    Retyped done = replace_block(*model_, i, *p, edit->text, edit->size, colour_of_srgb(p->color),
                                 choice_of(edit->font), edit->align, p->lineheight);
    show_page();
    // The size asked is compared with the size replace_block reports, so the status names the
    // smaller size when the text had to shrink.
    ui_.set_status("Paragraph replaced using " + done.font + shrink_note(edit->size, done.size) + ". Ctrl+Z to undo.");
  } catch (const std::exception& e) {
    show_page();
    ui_.show_error("Edit paragraph", e.what());
  }
}

}  // namespace oz::editor

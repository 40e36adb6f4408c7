// The File menu's copies of the document: a page picture, all text, the Word copy, and the
// document's properties and help.
#include <sstream>

#include "desktop_editor/editor.h"
#include "document/model/doc_metadata.h"
#include "document/text/plain_text.h"
#include "shell/files/open_external.h"
#include "shell/startup/brand.h"
#include "tools/addons.h"
#include "tools/office/office_tools.h"
#include "base/files.h"

namespace oz::editor {

namespace fs = std::filesystem;

namespace {

// The Word copy's failure detail is the caller's: 400 characters of LibreOffice's output.
constexpr size_t kWordDetail = 400;

// Searches from the last line back, so the latest failure reported for this PDF wins. With "FAILED
// a.pdf: no filter" followed by "done", it returns "no filter". Without such a line the final line
// is returned whole, and an empty list gives an empty string.
std::string failure_of(const std::vector<std::string>& lines, const std::string& pdf_name) {
  const std::string prefix = "FAILED " + pdf_name + ": ";
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->starts_with(prefix)) return it->substr(prefix.size());
  return lines.empty() ? "" : lines.back();
}

}  // namespace

void Editor::export_page_png() {
  if (!model_) return;
  // page_no counts from 0 but the suggested name counts from 1, so page_no 0 suggests page1.png.
  std::optional<fs::path> target = ui_.ask_save_file(".png", "page" + std::to_string(state_.page_no + 1) + ".png");
  if (!target) return;
  try {
    model_->export_png(state_.page_no, *target, 150);
    ui_.set_status("Exported " + target->string());
  } catch (const std::exception& e) {
    ui_.show_error(kAppTitle, e.what());
  }
}

void Editor::export_text() {
  if (!model_) return;
  std::optional<fs::path> target = ui_.ask_save_file(".txt", model_->path() ? stem() + ".txt" : "text.txt");
  if (!target) return;
  try {
    std::string text;
    for (int i = 0; i < model_->page_count(); ++i) {
      // The gap goes before every page but the first, so three pages get two gaps and nothing
      // trails the last. A page without text still gets its gap.
      if (i > 0) text += "\n\n";
      PagePtr page = model_->page(i);
      text += page_plain_text(page.get());
    }
    // Written only after every page has been read, so a page that throws leaves an existing target
    // file as it was.
    write_file(*target, text);
    ui_.set_status("Text saved to " + target->string());
  } catch (const std::exception& e) {
    ui_.show_error(kAppTitle, e.what());
  }
}

void Editor::word_copy() {
  // The conversion reads the file on disk rather than the model, so a document without a path has
  // nothing to convert.
  if (!model_ || !model_->path()) {
    ui_.show_info(kAppTitle, "Save the PDF first.");
    return;
  }
  // find_office may hold no function, and calling an empty std::function throws, so that is tested
  // before the call.
  if (!find_office || !find_office()) {
    ui_.show_error(kAppTitle, std::string("LibreOffice is needed for this (sudo apt install ") +
                                  find_addon("libreoffice")->package + ").");
    return;
  }
  if (model_->dirty() && !ui_.ask_yes_no(kAppTitle, "Unsaved edits won't be included. Continue with the saved file?"))
    return;
  // Made absolute because the output folder is taken from parent_path(), which is empty for a bare
  // name such as a.pdf.
  const fs::path pdf = fs::absolute(*model_->path());
  ui_.set_status("Converting to Word…");
  // The conversion runs inside this call, so the status has to be painted before it starts.
  ui_.paint_now();
  std::vector<std::string> lines;
  Paths made;
  try {
    // A fresh folder and a free name beside the PDF: a Word file already there stays.
    Record options{{"format", "Word (.docx)"}, {"outdir", pdf.parent_path().string()}, {"detail_chars", kWordDetail}};
    made = pdf_to_office({pdf}, options, [&](const std::string& line) { lines.push_back(line); });
  } catch (const std::exception& e) {
    // The exception's text becomes the last line, which failure_of falls back to when no line has
    // the FAILED prefix.
    lines.push_back(e.what());
  }
  // Both kinds of failure meet here: after a throw made was never assigned, and a reported failure
  // leaves it empty.
  if (made.empty()) {
    ui_.set_status("");
    ui_.show_error(kAppTitle, "Conversion failed:\n" + failure_of(lines, pdf.filename().string()));
    return;
  }
  try {
    start_detached({"xdg-open", made.front().string()});
  } catch (const std::exception& e) {
    ui_.show_error(kAppTitle, e.what());
  }
  ui_.set_status("Opened " + made.front().filename().string() + " - edit it, then use " + brand().name +
                 " 'Office → PDF' (or Save as PDF in Word) to get a PDF back.");
}

void Editor::properties() {
  if (!model_) return;
  Metadata now = metadata(*model_);
  Metadata shown;
  // Keys the document lacks are shown as empty text, so the dialog receives all four entries.
  for (const char* key : {"title", "author", "subject", "keywords"}) shown[key] = now.count(key) ? now[key] : "";
  std::optional<Metadata> typed = ui_.ask_properties(shown);
  // A cancelled dialog returns before set_metadata, so the document is not touched.
  if (!typed) return;
  try {
    set_metadata(*model_, *typed);
    ui_.set_status("Properties updated");
  } catch (const std::exception& e) {
    ui_.show_error(kAppTitle, e.what());
  }
}

void Editor::help() {
  const std::string name = brand().name;
  ui_.show_info("Editing text in a PDF",
                "PDFs store glyphs at fixed positions, not editable paragraphs, so there are three ways to change "
                "text:\n\n"
                "• Fix word - click a word or line; the original is deleted and your replacement is written on the "
                "same baseline. Best for dates, names, prices.\n\n"
                "• Edit paragraph - click a paragraph; it is removed and your new text is re-laid inside the same box "
                "(font is reset to Helvetica/Times/Courier and shrinks if needed).\n\n"
                "• Edit text in Word (File menu) - converts the PDF to Word via LibreOffice for full reflow editing, "
                "then convert back with " +
                    name +
                    ". Layout can drift on complex pages.\n\n"
                    "Everything can be undone with Ctrl+Z until you save.");
}

}  // namespace oz::editor

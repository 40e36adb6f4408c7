/*
 * Builds the table of tasks once, on first use, and answers lookups, page records and filled-in
 * option forms from it. Each entry pairs a form with a run function that turns the form's record
 * into the options its tool reads: wordings go through the label tables where a tool wants another
 * value, and blank texts get a default. options_for works on a copy of an entry's form, adding the
 * destination folder and the defaults drawn from the chosen items. The table isn't changed after
 * it is built, so pointers from find_task stay good while the program runs.
 */
#include "tools/tasks/task_registry.h"

#include <algorithm>
#include <map>

#include "base/errors.h"
#include "shell/files/places.h"
#include "shell/files/user_dirs.h"
#include "tools/extensions.h"
#include "tools/files/file_tools.h"
#include "tools/media/media_tools.h"
#include "tools/ocr/ocr_tools.h"
#include "tools/office/office_tools.h"
#include "tools/pdf/pdf_compress.h"
#include "tools/pdf/pdf_merge.h"
#include "tools/pdf/pdf_split.h"
#include "tools/pdf/pdf_stamp.h"
#include "tools/picture/image_convert.h"
#include "tools/picture/images_to_pdf.h"
#include "tools/picture/qr_code.h"
#include "tools/sheets/sheet_tools.h"
#include "tools/textclean/text_transform.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

using Set = std::set<std::string>;

const Set PDF = {".pdf"};
const Set EXCEL = {".xlsx", ".xlsm"};
const Set CSV = {".csv", ".tsv"};
const Set ZIP = {".zip"};

// Takes the first set by value, so the shared constants stay as they are; an extension found in
// both sets is held once.
Set joined(Set a, const Set& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// One option record; `more` adds the keys given only when they apply.
Record option(const char* key, const char* kind, const char* label, Record fallback, Record more = Record::object()) {
  Record o{{"key", key}, {"kind", kind}, {"label", label}, {"default", std::move(fallback)}, {"advanced", false}};
  // Runs after the five standard keys are set, so a key in `more` replaces the standard one. That
  // is how ADV turns "advanced" from false to true without a second "advanced" entry.
  for (auto& [k, v] : more.items()) o[k] = v;
  return o;
}

// Pushes the labels one by one so that the result is an array however many there are; even a
// single label, as in the "when" conditions, comes out as a list.
Record choices(std::initializer_list<const char*> labels) {
  Record list = Record::array();
  for (const char* l : labels) list.push_back(l);
  return list;
}

// Shared by the options whose only extra is being advanced. Options that also need a hint, choices
// or a condition spell the key out in their own `more`.
const Record ADV{{"advanced", true}};

// The empty default means no folder was chosen; the placeholder gives the wording for that case.
// options_for adds this record, so the task entries don't list it themselves.
Record save_to() {
  return option("save_to", "folder", "Save results in", "",
                {{"advanced", true}, {"placeholder", "Next to the original files"}});
}

// The label's value, or the fallback for a label the table doesn't hold.
template <typename T>
T by_label(const std::vector<std::pair<const char*, T>>& table, const std::string& label, T fallback) {
  // The match is exact, case and punctuation included. T is deduced from both the table and the
  // fallback, so the string tables need a std::string fallback: a bare literal would not compile.
  for (const auto& [l, v] : table)
    if (label == l) return v;
  return fallback;
}

// These labels are typed again in the watermark task's choices, since labels_of takes only tables
// of strings. Change a label in both places, or the lookup misses it and gives opacity_of's
// fallback.
const std::vector<std::pair<const char*, double>> OPACITY = {{"Light", 0.12}, {"Medium", 0.2}, {"Strong", 0.35}};
// The left side is what the form shows and sends back, the right side is the format name handed to
// pdf_to_office. Rewording the left is free as long as the task's default label follows it.
const std::vector<std::pair<const char*, std::string>> OFFICE_FORMATS = {
    {"Word document (.docx)", "Word (.docx)"},
    {"Excel spreadsheet (.xlsx)", "Excel (.xlsx)"},
    {"PowerPoint slides (.pptx)", "PowerPoint (.pptx)"}};
// 0 stands for no resizing and is also the fallback of picture_size_of, so an unknown label leaves
// the size alone. The labels are repeated by hand in the "pictures" task and must stay the same
// there.
const std::vector<std::pair<const char*, int>> PIC_SIZES = {
    {"Keep the same size", 0}, {"Large (2400 px)", 2400}, {"Medium (1600 px)", 1600}, {"Small (1024 px)", 1024}};
const std::vector<std::pair<const char*, std::string>> MEDIA_FORMATS = {
    {"MP4 video (plays everywhere)", "MP4 (video)"},
    {"MP3 audio only", "MP3 (audio only)"},
    {"M4A audio only", "M4A (audio only)"},
    {"WAV audio only", "WAV (audio only)"},
    {"GIF animation (short clips)", "GIF (short clips)"}};
// Row order matters twice: it is the order of the choices in the form, and the first four rows are
// the modes for which the "text" option applies. A new mode that needs no text belongs after the
// fourth row.
const std::vector<std::pair<const char*, std::string>> RENAME_MAP = {
    {"Add text at the start", "Add prefix"},
    {"Add text at the end", "Add suffix"},
    {"Replace text", "Replace text"},
    {"Number them 001, 002…", "Number sequentially"},
    {"Put the file date first", "Prefix with file date"},
    {"Make lowercase", "Lowercase"},
    {"Spaces to underscores", "Spaces to underscores"}};

Record labels_of(const std::vector<std::pair<const char*, std::string>>& table) {
  Record list = Record::array();
  for (const auto& row : table) list.push_back(row.first);
  return list;
}

// A name the user cleared counts the same as one never given: both come out of text_option as an
// empty string here and get the fallback.
std::string text_or(const Record& o, const char* key, const std::string& fallback) {
  std::string t = text_option(o, key);
  return t.empty() ? fallback : t;
}

// A folder's stem is its whole name ("Holiday.2024").
std::string stem_of(const fs::path& item) {
  std::error_code ec;
  // The error_code form doesn't throw; an item that can't be examined counts as a file and loses
  // its last extension. A file "a.b.pdf" gives "a.b", while a folder "a.b" keeps its whole name.
  if (fs::is_directory(item, ec)) return item.filename().string();
  return item.stem().string();
}

// The key has to equal the option key "name", because options_for pairs these values with options
// by key.
Record named(const std::string& stem) { return Record{{"name", stem}}; }

// Builds each tool's options from the form's.
Paths run_combine(const Paths& f, const Record& o, const Progress& p) {
  // The tool's record is built afresh rather than passed through, so pdf_merge gets just these two
  // keys. An absent outdir goes over as an empty string.
  return pdf_merge(f, {{"name", text_or(o, "name", "Combined")}, {"outdir", o.value("outdir", "")}}, p);
}
Paths run_watermark(const Paths& f, const Record& o, const Progress& p) {
  // The fallbacks for text and size repeat the defaults of the watermark form, for calls that
  // leave them out. Opacity differs: "Light" from the form gives 0.12, while a missing label gives
  // 0.15. Change a default here and in the form together.
  return pdf_watermark(f,
                       {{"text", text_or(o, "text", "DRAFT")},
                        {"size", int_option(o, "size", 60)},
                        {"opacity", opacity_of(text_option(o, "opacity"))},
                        {"outdir", o.value("outdir", "")}},
                       p);
}
Paths run_numbers(const Paths& f, const Record& o, const Progress& p) {
  // Position and format are passed in the form's own wording, without a label table, so the
  // choices offered in the "numbers" task are the values pdf_page_numbers receives.
  return pdf_page_numbers(f,
                          {{"format", text_or(o, "format", "Page {n} of {total}")},
                           {"position", text_or(o, "position", "Bottom centre")},
                           {"size", int_option(o, "size", 10)},
                           {"outdir", o.value("outdir", "")}},
                          p);
}
Paths run_pictures(const Paths& f, const Record& o, const Progress& p) {
  // Only the size label needs translating: "Medium (1600 px)" becomes 1600. The format choices are
  // already the names that go to image_convert.
  return image_convert(f,
                       {{"format", text_or(o, "format", "JPG")},
                        {"max_px", picture_size_of(text_option(o, "max_px"))},
                        {"quality", int_option(o, "quality", 85)},
                        {"outdir", o.value("outdir", "")}},
                       p);
}
Paths run_rename(const Paths& f, const Record& o, const Progress& p) {
  // No outdir here, as the rename task isn't wrapped. The text, replacement and start number are
  // passed whatever the mode is, so the mode alone tells bulk_rename which of them matter.
  return bulk_rename(f,
                     {{"mode", rename_mode_of(text_option(o, "mode"))},
                      {"text", text_option(o, "text")},
                      {"replace", text_option(o, "replace")},
                      {"start", int_option(o, "start", 1)}},
                     p);
}
// Copies the options the tool reads, mapping the labelled ones.
Record with(const Record& o, std::initializer_list<const char*> keys) {
  // Values go over unchanged, so a choice reaches the tool as the form's label: "strength" arrives
  // as "Smallest file", for instance. Only outdir is filled in when absent; other missing keys
  // stay out, which lets the tool tell them from empty ones. The contains check is needed because
  // a const record can't create a key on reading.
  Record out{{"outdir", o.value("outdir", "")}};
  for (const char* k : keys)
    if (o.contains(k)) out[k] = o[k];
  return out;
}

// One Task is reused for all entries. The `x = {}` before each entry restores the member defaults,
// such as min_files 1 and wrap true; without it a suffix, add-on or condition would leak into the
// next task. add takes its argument by value, so the stored task is a copy and x can be
// overwritten. The order of the entries is the order on the page.
std::vector<Task> build_tasks() {
  const Set pictures = IMAGE_EXTS;
  const Set office = OFFICE_EXTS;
  const Set media = MEDIA_EXTS;
  std::vector<Task> t;
  auto add = [&](Task task) { t.push_back(std::move(task)); };
  Task x;

  x = {};
  x.id = "combine", x.title = "Combine PDFs", x.desc = "Join several PDFs into one file, in the order you choose.";
  x.group = "PDF", x.icon = "combine", x.tint = "amber", x.exts = PDF, x.accepts = "PDFs", x.verb = "Combine {n} PDF{s}";
  x.picker = "PDF files", x.min_files = 2, x.reorder = true, x.home = true, x.run = run_combine;
  x.options = {option("name", "text", "Name of the new PDF", "Combined")};
  // front() needs at least one item, which options_for checks before it calls this. With
  // "Report.pdf" first, the suggested name is "Report combined"; with no items the option's own
  // "Combined" stays.
  x.defaults = [](const Paths& items) { return named(stem_of(items.front()) + " combined"); };
  add(x);

  x = {};
  x.id = "convert", x.title = "Convert to PDF", x.desc = "Turn Word, Excel or PowerPoint files into PDFs.";
  x.group = "PDF", x.icon = "convert", x.tint = "rose", x.exts = office;
  x.accepts = "Word, Excel, PowerPoint or text files", x.verb = "Convert {n} file{s} to PDF", x.picker = "Office files";
  x.home = true, x.addon = "libreoffice";
  // An empty key list still passes outdir, the one option this tool is given.
  x.run = [](const Paths& f, const Record& o, const Progress& p) { return office_to_pdf(f, with(o, {}), p); };
  add(x);

  x = {};
  x.id = "smaller", x.title = "Make smaller for email", x.desc = "Shrink PDFs or photos so they attach easily.";
  x.group = "PDF", x.icon = "compress", x.tint = "teal", x.exts = joined(PDF, pictures), x.accepts = "PDFs or pictures";
  // The one entry that sets suffix_when; the others keep "same_ext" from the struct, whether or
  // not they have a suffix.
  x.verb = "Make {n} file{s} smaller", x.picker = "PDFs and pictures", x.home = true, x.suffix = "_small",
  x.suffix_when = "always";
  x.options = {option("strength", "choice", "How small", "Balanced (recommended)",
                      {{"choices", choices({"Balanced (recommended)", "Smallest file", "Better quality"})}})};
  x.run = [](const Paths& f, const Record& o, const Progress& p) { return smaller_task(f, with(o, {"strength"}), p); };
  add(x);

  x = {};
  x.id = "photos", x.title = "Photos → PDF", x.desc = "Put pictures or scans into one tidy PDF.";
  x.group = "Pictures", x.icon = "image", x.tint = "amber", x.exts = pictures, x.accepts = "pictures";
  x.verb = "Make a PDF from {n} picture{s}", x.picker = "Pictures", x.reorder = true, x.home = true;
  x.options = {option("name", "text", "Name of the new PDF", "Photos")};
  x.defaults = [](const Paths& items) { return named(stem_of(items.front()) + " photos"); };
  x.run = [](const Paths& f, const Record& o, const Progress& p) {
    return images_to_pdf(f, {{"name", text_or(o, "name", "Photos")}, {"outdir", o.value("outdir", "")}}, p);
  };
  add(x);

  x = {};
  x.id = "ocr", x.title = "Pull text from a scan", x.desc = "Copy the words out of a photo or scanned page.";
  x.group = "Pictures", x.icon = "scan", x.tint = "violet", x.exts = joined(PDF, pictures);
  x.accepts = "pictures or scanned PDFs", x.verb = "Get the text", x.picker = "Pictures and PDFs", x.home = true;
  x.addon = "tesseract";
  // Both labels and the language code go to ocr_task as they are, so rewording an output choice
  // also changes the value that the tool receives.
  x.options = {option("output", "choice", "What you get", "Text you can copy (.txt)",
                      {{"choices", choices({"Text you can copy (.txt)", "Searchable PDF"})}}),
               option("lang", "text", "Language code", "eng",
                      {{"advanced", true},
                       {"hint", "eng = English. Other languages must be ticked when installing Tesseract."}})};
  x.run = [](const Paths& f, const Record& o, const Progress& p) { return ocr_task(f, with(o, {"output", "lang"}), p); };
  add(x);

  x = {};
  x.id = "split", x.title = "Take pages out of a PDF",
  x.desc = "Save some pages as a new PDF, or every page as its own file.";
  x.group = "PDF", x.icon = "scissors", x.tint = "blue", x.exts = PDF, x.accepts = "PDFs", x.verb = "Save the pages";
  x.picker = "PDF files";
  // The "when" condition names another option's key and the values for which this one applies. Its
  // label must match the choice letter for letter. Ranges are still passed on in the other mode if
  // the record holds them, so split_task gets the mode to decide by.
  x.options = {option("mode", "choice", "What to save", "Just some pages",
                      {{"choices", choices({"Just some pages", "Every page as its own file"})}}),
               option("ranges", "text", "Which pages", "",
                      {{"placeholder", "for example 1-3, 7, 10-"},
                       {"hint", "Leave the last number off to go to the end (10- means page 10 onwards)."},
                       {"when", {{"mode", choices({"Just some pages"})}}}})};
  x.run = [](const Paths& f, const Record& o, const Progress& p) { return split_task(f, with(o, {"mode", "ranges"}), p); };
  add(x);

  x = {};
  x.id = "watermark", x.title = "Stamp a watermark", x.desc = "Write DRAFT, COPY or CONFIDENTIAL across every page.";
  x.group = "PDF", x.icon = "stamp", x.tint = "rose", x.exts = PDF, x.accepts = "PDFs", x.verb = "Stamp {n} PDF{s}";
  x.picker = "PDF files", x.run = run_watermark;
  // The three strength labels are the keys of OPACITY and are turned into numbers in
  // run_watermark.
  x.options = {option("text", "text", "Words to stamp", "DRAFT"),
               option("opacity", "choice", "How strong", "Light",
                      {{"choices", choices({"Light", "Medium", "Strong"})}, {"advanced", true}}),
               option("size", "int", "Letter size", 60, ADV)};
  add(x);

  x = {};
  x.id = "numbers", x.title = "Number the pages", x.desc = "Add 'Page 1 of 10' to the bottom of every page.";
  x.group = "PDF", x.icon = "hash", x.tint = "blue", x.exts = PDF, x.accepts = "PDFs", x.verb = "Number {n} PDF{s}";
  x.picker = "PDF files", x.run = run_numbers;
  x.options = {option("position", "choice", "Where", "Bottom centre",
                      {{"choices", choices({"Bottom centre", "Bottom right", "Bottom left", "Top centre", "Top right",
                                            "Top left"})}}),
               option("format", "text", "Wording", "Page {n} of {total}",
                      {{"advanced", true}, {"hint", "{n} becomes the page number, {total} the number of pages."}}),
               option("size", "int", "Letter size", 10, ADV)};
  add(x);

  x = {};
  x.id = "to_office", x.title = "PDF → Word or Excel",
  x.desc = "Turn a PDF back into a file you can edit. Best for PDFs made from documents, not scans.";
  x.group = "PDF", x.icon = "convert", x.tint = "violet", x.exts = PDF, x.accepts = "PDFs", x.verb = "Convert {n} PDF{s}";
  x.picker = "PDF files", x.addon = "libreoffice";
  // The choices come straight from the table that later translates them, so a row added to
  // OFFICE_FORMATS appears in the form and is understood by the run function.
  x.options = {option("format", "choice", "Turn it into", "Word document (.docx)", {{"choices", labels_of(OFFICE_FORMATS)}})};
  x.run = [](const Paths& f, const Record& o, const Progress& p) {
    return pdf_to_office(f, {{"format", office_format_of(text_option(o, "format"))}, {"outdir", o.value("outdir", "")}}, p);
  };
  add(x);

  x = {};
  x.id = "pictures", x.title = "Change picture format or size",
  x.desc = "Turn iPhone HEIC photos into JPG, or make pictures smaller.";
  x.group = "Pictures", x.icon = "image", x.tint = "teal", x.exts = pictures, x.accepts = "pictures";
  x.verb = "Convert {n} picture{s}", x.picker = "Pictures", x.suffix = "_converted", x.run = run_pictures;
  x.options = {option("format", "choice", "Save as", "JPG", {{"choices", choices({"JPG", "PNG", "WEBP", "TIFF", "BMP"})}}),
               option("max_px", "choice", "Size", "Keep the same size",
                      {{"choices", choices({"Keep the same size", "Large (2400 px)", "Medium (1600 px)", "Small (1024 px)"})}}),
               option("quality", "int", "JPG quality (1-95)", 85, ADV)};
  add(x);

  x = {};
  x.id = "qr", x.title = "Make a QR code", x.desc = "Turn a web address or some text into a QR code picture.";
  x.group = "Pictures", x.icon = "qr", x.tint = "blue", x.pick = "none", x.verb = "Make the QR code";
  x.options = {option("text", "text", "Web address or text", "", {{"placeholder", "https://"}}),
               option("size", "int", "Picture size (pixels)", 600, ADV)};
  // Called when a destination is needed, not while the table is built, so the desktop folder is
  // looked up at that moment. A task without picked items has no original files to put its result
  // next to.
  x.dest = [] { return desktop_dir(); };
  x.run = [](const Paths& f, const Record& o, const Progress& p) { return qr_task(f, with(o, {"text", "size"}), p); };
  add(x);

  x = {};
  x.id = "excel_csv", x.title = "Excel → CSV", x.desc = "Save every sheet of a workbook as its own CSV file.";
  x.group = "Spreadsheets", x.icon = "table", x.tint = "green", x.exts = EXCEL, x.accepts = "Excel workbooks (.xlsx)";
  x.verb = "Convert {n} workbook{s}", x.picker = "Excel files";
  x.run = [](const Paths& f, const Record& o, const Progress& p) { return excel_to_csv(f, with(o, {}), p); };
  add(x);

  x = {};
  x.id = "csv_excel", x.title = "CSV → Excel", x.desc = "Turn CSV files into proper Excel workbooks.";
  x.group = "Spreadsheets", x.icon = "table", x.tint = "green", x.exts = CSV, x.accepts = "CSV files";
  x.verb = "Convert {n} file{s}", x.picker = "CSV files";
  // The condition holds a boolean rather than a label: the name applies only while "combine" is
  // ticked. The run function reads the tick through truthy, so the text "true" works as well as a
  // real boolean.
  x.options = {option("combine", "check", "Put them all in one workbook (a sheet each)", false),
               option("name", "text", "Name of the combined workbook", "Combined", {{"when", {{"combine", {true}}}}})};
  x.run = [](const Paths& f, const Record& o, const Progress& p) {
    return csv_to_excel(
        f, {{"combine", truthy(o, "combine")}, {"name", text_or(o, "name", "Combined")}, {"outdir", o.value("outdir", "")}},
        p);
  };
  add(x);

  x = {};
  x.id = "rename", x.title = "Rename many files",
  x.desc = "Add text, number them or tidy their names - you see the result first.";
  x.group = "Files & folders", x.icon = "rename", x.tint = "amber", x.verb = "Rename {n} file{s}", x.wrap = false;
  // The modes that use the text box are taken from the table by position: start, end, replace and
  // number. RENAME_MAP must keep them as its first four rows.
  Record first_four = Record::array();
  for (int i = 0; i < 4; ++i) first_four.push_back(RENAME_MAP[i].first);
  x.options = {option("mode", "choice", "How", "Add text at the start", {{"choices", labels_of(RENAME_MAP)}}),
               option("text", "text", "Text", "", {{"when", {{"mode", first_four}}}}),
               option("replace", "text", "Replace with", "", {{"when", {{"mode", choices({"Replace text"})}}}}),
               option("start", "int", "First number", 1,
                      {{"advanced", true}, {"when", {{"mode", choices({"Number them 001, 002…"})}}}})};
  x.run = run_rename;
  add(x);

  x = {};
  x.id = "tidy", x.title = "Tidy a folder", x.desc = "Sort loose files into Pictures, Documents, Installers and more.";
  x.group = "Files & folders", x.icon = "folder", x.tint = "teal", x.pick = "none", x.verb = "Tidy the folder";
  x.wrap = false;
  x.run = [](const Paths& f, const Record& o, const Progress& p) {
    // truthy reads a missing dry_run as false, although the form starts with it ticked. A caller
    // that builds the record itself has to send the key to ask for a preview.
    return tidy_folder(f, {{"folder", text_option(o, "folder")}, {"dry_run", truthy(o, "dry_run")},
                           {"older_days", int_option(o, "older_days", 0)}}, p);
  };
  // "folder" must stay first: options_for sets its default by position, not by key.
  x.options = {option("folder", "folder", "Folder to tidy", ""), option("dry_run", "check", "Just show me what would move", true),
               option("older_days", "int", "Only files older than (days, 0 = all)", 0, ADV)};
  add(x);

  x = {};
  x.id = "duplicates", x.title = "Find duplicate files", x.desc = "Find identical copies taking up space. Nothing is deleted.";
  x.group = "Files & folders", x.icon = "copies", x.tint = "violet", x.pick = "folders", x.accepts = "folders";
  x.verb = "Look for duplicates", x.wrap = false;
  // Only the move flag is passed, and it is false unless asked for, so a plain search is the
  // default. The task isn't wrapped, so there is no outdir to hand over.
  x.run = [](const Paths& f, const Record& o, const Progress& p) { return find_duplicates(f, {{"move", truthy(o, "move")}}, p); };
  x.options = {option("move", "check", "Move the extra copies into a '_duplicates' folder", false, ADV)};
  add(x);

  x = {};
  x.id = "zip", x.title = "Zip files", x.desc = "Pack files or folders into one .zip to send.";
  x.group = "Files & folders", x.icon = "zip", x.tint = "amber", x.accepts = "files or folders", x.verb = "Zip {n} item{s}";
  x.run = [](const Paths& f, const Record& o, const Progress& p) {
    // The password key is passed even when the form has no such option; text_option then supplies
    // an empty text.
    return zip_files(f, {{"name", text_or(o, "name", "Archive")}, {"password", text_option(o, "password")},
                         {"outdir", o.value("outdir", "")}}, p);
  };
  x.options = {option("name", "text", "Name of the zip", "Archive")};
  // Asked once, when the table is built, so the answer holds for the whole run of the program.
  // Without AES support the form doesn't offer a password at all.
  if (zip_aes_supported()) x.options.push_back(option("password", "password", "Password (optional)", "", ADV));
  // One item lends the zip its name, so a folder "Holiday.2024" suggests "Holiday.2024". With
  // several items no single name fits, and "Archive" is used.
  x.defaults = [](const Paths& items) { return named(items.size() == 1 ? stem_of(items.front()) : "Archive"); };
  add(x);

  x = {};
  x.id = "unzip", x.title = "Unzip", x.desc = "Unpack a .zip into a folder next to it.";
  x.group = "Files & folders", x.icon = "unzip", x.tint = "amber", x.exts = ZIP, x.accepts = "zip files";
  x.verb = "Unzip {n} file{s}", x.picker = "Zip files";
  x.run = [](const Paths& f, const Record& o, const Progress& p) {
    return unzip_files(f, {{"password", text_option(o, "password")}, {"outdir", o.value("outdir", "")}}, p);
  };
  x.options = {option("password", "password", "Password (only if it has one)", "", ADV)};
  add(x);

  x = {};
  x.id = "media_convert", x.title = "Convert video or audio",
  x.desc = "Make a video play anywhere (MP4), or keep just the sound (MP3).";
  x.group = "Video & audio", x.icon = "film", x.tint = "rose", x.exts = media, x.accepts = "video or audio files";
  x.verb = "Convert {n} file{s}", x.picker = "Video and audio", x.addon = "ffmpeg", x.suffix = "_converted";
  x.options = {option("format", "choice", "Turn it into", "MP4 video (plays everywhere)", {{"choices", labels_of(MEDIA_FORMATS)}})};
  x.run = [](const Paths& f, const Record& o, const Progress& p) {
    // Translates the friendly label first: "MP3 audio only" goes to media_convert as "MP3 (audio
    // only)". An unknown label means MP4.
    return media_convert(f, {{"format", media_format_of(text_option(o, "format"))}, {"outdir", o.value("outdir", "")}}, p);
  };
  add(x);

  x = {};
  x.id = "media_trim", x.title = "Cut a clip", x.desc = "Keep just part of a video or song, without losing quality.";
  x.group = "Video & audio", x.icon = "clip", x.tint = "rose", x.exts = media, x.accepts = "video or audio files";
  x.verb = "Cut {n} clip{s}", x.picker = "Video and audio", x.addon = "ffmpeg";
  x.options = {option("start", "text", "Start at", "", {{"placeholder", "for example 0:30"}}),
               option("end", "text", "End at", "",
                      {{"placeholder", "for example 2:15"}, {"hint", "Leave either empty to keep the beginning or the end."}})};
  x.run = [](const Paths& f, const Record& o, const Progress& p) {
    // Both ends are passed as typed, and an end left empty stays an empty string, not a missing
    // key.
    return media_trim(f, {{"start", text_option(o, "start")}, {"end", text_option(o, "end")}, {"outdir", o.value("outdir", "")}}, p);
  };
  add(x);

  x = {};
  x.id = "text", x.title = "Clean up text", x.desc = "Remove tracking from links, fix capitals, sort or de-duplicate lines.";
  x.group = "Text", x.icon = "type", x.tint = "blue", x.pick = "text", x.verb = "Clean up", x.wrap = false;
  // The labels are read from the cleanups themselves, so the form follows that list. This task
  // sets no run function; check `run` before calling it, since calling an empty std::function
  // throws.
  Record text_labels = Record::array();
  for (const auto& c : TEXT_CLEANUPS) text_labels.push_back(c.label);
  x.options = {option("mode", "choice", "What to do", "Remove tracking from links", {{"choices", text_labels}})};
  add(x);
  return t;
}

}  // namespace

const std::vector<std::string>& task_groups() {
  // Each task's group repeats one of these strings exactly. Renaming a group means changing it
  // here and in the tasks that use it.
  static const std::vector<std::string> groups = {"PDF", "Pictures", "Spreadsheets", "Files & folders", "Video & audio", "Text"};
  return groups;
}

const std::vector<Task>& all_tasks() {
  // Built on the first call, when the constants above and the lists from other files are normally
  // ready. A call from another file's static initialiser could come before them, so keep calls out
  // of such code.
  static const std::vector<Task> tasks = build_tasks();
  return tasks;
}

const Task* find_task(const std::string& id) {
  // The first match wins, so ids have to be unique. The pointer leads into the static list: the
  // caller doesn't own it and must not free it.
  for (const Task& t : all_tasks())
    if (t.id == id) return &t;
  return nullptr;
}

Record task_meta(const Task& t) {
  // Starts as null and stays so for a task that takes any extension; otherwise it is an array in
  // the set's sorted order. An empty add-on is likewise sent as null, so the page needn't tell an
  // empty text from none.
  Record exts;
  if (!t.exts.empty()) exts = Record(std::vector<std::string>(t.exts.begin(), t.exts.end()));
  return Record{{"id", t.id},       {"title", t.title},        {"desc", t.desc},       {"group", t.group},
                {"icon", t.icon},   {"tint", t.tint},          {"pick", t.pick},       {"verb", t.verb},
                {"min_files", t.min_files}, {"reorder", t.reorder}, {"addon", t.addon.empty() ? Record() : Record(t.addon)},
                {"home", t.home},   {"accepts", t.accepts},    {"exts", exts}};
}

std::vector<Record> options_for(const Task& task, const Paths& items) {
  // A copy, since the defaults below depend on this call's items and must not end up in the shared
  // table.
  std::vector<Record> options = task.options;
  // Looked up on each call rather than when the table is built, and written to the first option,
  // which for this task is the folder.
  if (task.id == "tidy") options[0]["default"] = downloads_dir().string();
  // Both conditions count: the QR task is wrapped but picks nothing, so it gets no folder option
  // and relies on its `dest` instead.
  if (task.wrap && task.picks_items()) options.push_back(save_to());
  // Only options whose key the task's function returns are changed; the rest keep their fixed
  // default. For two files the zip's name stays "Archive", for a lone "notes.txt" it becomes
  // "notes".
  if (task.defaults && !items.empty()) {
    Record given = task.defaults(items);
    for (Record& o : options)
      if (given.contains(o["key"].get<std::string>())) o["default"] = given[o["key"].get<std::string>()];
  }
  return options;
}

Record task_list_call() {
  Record tasks = Record::array();
  for (const Task& t : all_tasks()) tasks.push_back(task_meta(t));
  return Record{{"groups", task_groups()}, {"tasks", tasks}};
}

// 0.15 isn't any of the table's values, it lies between Light and Medium. An empty label gets it
// too.
double opacity_of(const std::string& label) { return by_label(OPACITY, label, 0.15); }
std::string office_format_of(const std::string& label) { return by_label(OFFICE_FORMATS, label, std::string("Word (.docx)")); }
int picture_size_of(const std::string& label) { return by_label(PIC_SIZES, label, 0); }
std::string media_format_of(const std::string& label) { return by_label(MEDIA_FORMATS, label, std::string("MP4 (video)")); }
std::string rename_mode_of(const std::string& label) { return by_label(RENAME_MAP, label, std::string("Add prefix")); }

bool truthy(const Record& options, const char* key) {
  // Settles a missing key, or a record that isn't an object, before the const lookup below, which
  // requires the key to exist.
  if (!options.is_object() || !options.contains(key)) return false;
  const Record& v = options[key];
  if (v.is_boolean()) return v.get<bool>();
  // Just 1 counts, so 2 or -1 is false, while 1.0 is true.
  if (v.is_number()) return v.get<double>() == 1;
  if (v.is_string()) {
    // Compared with case: "True" is in the set but "TRUE" and "Yes" are not. Null, arrays and
    // objects fall through to false.
    static const Set yes = {"1", "true", "True", "on", "yes"};
    return yes.count(v.get<std::string>()) > 0;
  }
  return false;
}

}  // namespace oz

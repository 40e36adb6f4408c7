/*
 * Turns pictures and PDFs into text files or searchable PDFs by way of Tesseract. ocr_task settles
 * the language and the kind of output once, sends the pictures through ocr and then each PDF
 * through ocr_pdf, which leaves the page work to ScannedPdf. A picture that can't be read costs
 * only a FAILED line, while an error thrown for a PDF ends the task.
 */
#include "tools/ocr/ocr_tools.h"

#include <vips/vips8>

#include <regex>

#include "base/errors.h"
#include "document/pictures/image_open.h"
#include "tools/extensions.h"
#include "tools/finders.h"
#include "tools/ocr/scanned_pdf.h"
#include "tools/ocr/tesseract_run.h"
#include "tools/out_path.h"
#include "tools/tool_options.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnreadablePicture = "its words couldn't be read - it may be blurred, faint or too small.";

bool wants_pdf(const Record& options) { return text_option(options, "output").starts_with("Searchable"); }

fs::path tesseract_or_refuse() {
  auto tesseract = find_tesseract();
  if (!tesseract) throw ToolError("Reading text needs the free Tesseract add-on.");
  return *tesseract;
}

// The orientation a camera wrote into the picture, 1 (as stored) when it has none.
int orientation_tag(const fs::path& picture) {
  try {
    ensure_vips();
    vips::VImage header = vips::VImage::new_from_file(picture.c_str(), vips::VImage::option()->set("access", "sequential"));
    // get_typeof gives 0 for a field the picture doesn't have, and get_int would throw on it.
    return header.get_typeof("orientation") ? header.get_int("orientation") : 1;
  } catch (const vips::VError&) {
    return 1;  // Tesseract says what it makes of it
  }
}

// Tesseract reads pictures as stored: those it can't open itself, and those a camera stored
// turned, go to it as a PNG, upright.
fs::path readable_picture(const fs::path& picture, const fs::path& folder) {
  static const std::set<std::string> converted = {".gif", ".heic", ".heif", ".webp"};
  // The listed formats are converted whatever their orientation, so the tag is read only for the
  // others. 1 means stored upright; a tag of 6, a quarter turn, leads to the PNG.
  if (!converted.count(lower_extension(picture)) && orientation_tag(picture) <= 1) return fs::absolute(picture);
  fs::path png = folder / "img.png";
  // Stripping the metadata leaves no orientation tag behind that could turn the upright pixels
  // again.
  open_first_frame(picture, 0).pngsave(png.c_str(), vips::VImage::option()->set("strip", true));
  return png;
}

}  // namespace

std::string ocr_language(const Record& options) {
  std::string lang = text_option(options, "lang");
  size_t a = lang.find_first_not_of(" \t\r\n");
  lang = a == std::string::npos ? "" : lang.substr(a, lang.find_last_not_of(" \t\r\n") - a + 1);
  if (lang.empty()) return "eng";
  // Letters, digits and underscores joined by single plus signs: deu+eng passes, while deu+ and -l
  // are refused, so the value can't be taken for an option or hold a path.
  static const std::regex codes("[A-Za-z0-9_]+(\\+[A-Za-z0-9_]+)*");
  if (!std::regex_match(lang, codes))
    throw ToolError("'" + lang + "' isn't a Tesseract language code - use codes like eng or deu+eng.");
  return lang;
}

Paths ocr(const Paths& files, const Record& options, const Progress& progress) {
  Paths results;
  Paths pictures = files_with(files, IMAGE_EXTS);
  // Without pictures this returns before asking for Tesseract or checking the language.
  if (pictures.empty()) return results;
  fs::path tesseract = tesseract_or_refuse();
  std::string language = ocr_language(options);
  bool searchable = wants_pdf(options);
  for (const auto& picture : pictures) {
    std::string name = picture.filename().string();
    // A folder for each picture, because img.png and out are the same names every time.
    TempFolder temp("kavrin_ocr_");
    TesseractRun run = read_upright(tesseract, readable_picture(picture, temp.path()), temp.path() / "out",
                                    language, searchable);
    if (!run.ok()) {
      progress("FAILED " + name + ": " + failure_detail(run.result.err, run.result.out, 200));
      continue;
    }
    // Tesseract can succeed and still return gibberish, so a good exit code alone doesn't make a
    // result.
    if (run.quality.nonsense()) {
      progress("FAILED " + name + ": " + kUnreadablePicture);
      continue;
    }
    fs::path target = searchable ? out_path(picture, options, "_ocr", ".pdf") : out_path(picture, options, "", ".txt");
    // Moved only after both checks, so a failed reading never reaches the target.
    move_file(run.made, target);
    results.push_back(target);
    progress(name + " -> " + target.filename().string());
  }
  return results;
}

fs::path ocr_pdf(const fs::path& pdf, const fs::path& tesseract, const std::string& language, bool searchable,
                 const Record& options, const Progress& progress) {
  // Opening comes first: a PDF that needs a password throws here, before a target is chosen.
  ScannedPdf scan(pdf, tesseract, language);
  fs::path target = searchable ? out_path(pdf, options, "_searchable", ".pdf") : out_path(pdf, options, "_text", ".txt");
  if (searchable) scan.write_searchable(target, progress);
  else scan.write_text(target, progress);
  progress(pdf.filename().string() + " -> " + target.filename().string());
  return target;
}

Paths ocr_task(const Paths& files, const Record& options, const Progress& progress) {
  // Looked for before the files are sorted, so a missing Tesseract is reported even when there is
  // nothing to read.
  fs::path tesseract = tesseract_or_refuse();
  std::string language = ocr_language(options);
  bool searchable = wants_pdf(options);
  // A copy that is sure to be an object, since the two assignments below need one. ocr reads lang
  // and output again from it and comes to the same choices; outdir stays as given.
  Record picture_options = options.is_object() ? options : Record::object();
  picture_options["lang"] = language;
  picture_options["output"] = searchable ? "Searchable PDF" : "Text file (.txt)";
  Paths results = ocr(files, picture_options, progress);
  for (const auto& pdf : files_with(files, {".pdf"}))
    results.push_back(ocr_pdf(pdf, tesseract, language, searchable, options, progress));
  return results;
}

}  // namespace oz

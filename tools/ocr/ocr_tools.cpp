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

bool wants_pdf(const Record& options) { return text_option(options, "output").starts_with("Searchable"); }

fs::path tesseract_or_refuse() {
  auto tesseract = find_tesseract();
  if (!tesseract) throw ToolError("Reading text needs the free Tesseract add-on.");
  return *tesseract;
}

// Pictures Tesseract can't open itself go to it as a PNG, upright.
fs::path readable_picture(const fs::path& picture, const fs::path& folder) {
  static const std::set<std::string> converted = {".gif", ".heic", ".heif", ".webp"};
  if (!converted.count(lower_extension(picture))) return fs::absolute(picture);
  fs::path png = folder / "img.png";
  open_first_frame(picture, 0).pngsave(png.c_str(), vips::VImage::option()->set("strip", true));
  return png;
}

}  // namespace

std::string ocr_language(const Record& options) {
  std::string lang = text_option(options, "lang");
  size_t a = lang.find_first_not_of(" \t\r\n");
  lang = a == std::string::npos ? "" : lang.substr(a, lang.find_last_not_of(" \t\r\n") - a + 1);
  if (lang.empty()) return "eng";
  static const std::regex codes("[A-Za-z0-9_]+(\\+[A-Za-z0-9_]+)*");
  if (!std::regex_match(lang, codes))
    throw ToolError("'" + lang + "' isn't a Tesseract language code - use codes like eng or deu+eng.");
  return lang;
}

Paths ocr(const Paths& files, const Record& options, const Progress& progress) {
  Paths results;
  Paths pictures = files_with(files, IMAGE_EXTS);
  if (pictures.empty()) return results;
  fs::path tesseract = tesseract_or_refuse();
  std::string language = ocr_language(options);
  bool searchable = wants_pdf(options);
  for (const auto& picture : pictures) {
    std::string name = picture.filename().string();
    TempFolder temp("kavrin_ocr_");
    TesseractRun run = run_tesseract(tesseract, readable_picture(picture, temp.path()), temp.path() / "out",
                                     language, searchable);
    if (!run.ok()) {
      progress("FAILED " + name + ": " + failure_detail(run.result.err, run.result.out, 200));
      continue;
    }
    fs::path target = searchable ? out_path(picture, options, "_ocr", ".pdf") : out_path(picture, options, "", ".txt");
    move_file(run.made, target);
    results.push_back(target);
    progress(name + " -> " + target.filename().string());
  }
  return results;
}

fs::path ocr_pdf(const fs::path& pdf, const fs::path& tesseract, const std::string& language, bool searchable,
                 const Record& options, const Progress& progress) {
  ScannedPdf scan(pdf, tesseract, language);
  fs::path target = searchable ? out_path(pdf, options, "_searchable", ".pdf") : out_path(pdf, options, "_text", ".txt");
  if (searchable) scan.write_searchable(target, progress);
  else scan.write_text(target, progress);
  progress(pdf.filename().string() + " -> " + target.filename().string());
  return target;
}

Paths ocr_task(const Paths& files, const Record& options, const Progress& progress) {
  fs::path tesseract = tesseract_or_refuse();
  std::string language = ocr_language(options);
  bool searchable = wants_pdf(options);
  Record picture_options = options.is_object() ? options : Record::object();
  picture_options["lang"] = language;
  picture_options["output"] = searchable ? "Searchable PDF" : "Text file (.txt)";
  Paths results = ocr(files, picture_options, progress);
  for (const auto& pdf : files_with(files, {".pdf"}))
    results.push_back(ocr_pdf(pdf, tesseract, language, searchable, options, progress));
  return results;
}

}  // namespace oz

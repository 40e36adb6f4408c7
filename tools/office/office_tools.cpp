#include "tools/office/office_tools.h"

#include "base/errors.h"
#include "tools/addons.h"
#include "tools/convert/convert_routes.h"
#include "tools/convert/libreoffice.h"
#include "tools/extensions.h"
#include "tools/finders.h"
#include "tools/office/pdf_to_xlsx.h"
#include "tools/out_path.h"
#include "tools/task_safe.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr double LIBREOFFICE_SECONDS = 600;

std::string libreoffice_page() { return find_addon("libreoffice")->url; }

std::string text_option(const Record& options, const char* key) {
  if (options.is_object() && options.contains(key) && options[key].is_string()) return options[key].get<std::string>();
  return "";
}

struct OfficeFormat {
  std::string extension, import_filter, export_format;
};

OfficeFormat format_named(const std::string& name) {
  if (name.starts_with("PowerPoint")) return {".pptx", "impress_pdf_import", "pptx:Impress MS PowerPoint 2007 XML"};
  return {".docx", "writer_pdf_import", "docx:MS Word 2007 XML"};
}

// One private profile for all the files of a run: LibreOffice makes it once, and no other
// run or open LibreOffice shares it.
class LibreOffice {
 public:
  explicit LibreOffice(fs::path soffice) : soffice_(std::move(soffice)), profile_home_("kavrin_lop_") {}

  // Converts one file; LibreOffice writes its result into a fresh folder as stem + extension,
  // which then moves to out_path. False (after the FAILED line) when it made nothing.
  bool convert(const fs::path& file, std::vector<std::string> filter_args, const std::string& extension,
               const Record& options, const Progress& progress, Paths& results) {
    std::string name = file.filename().string();
    TempFolder temp("kavrin_lo_");
    filter_args.insert(filter_args.end(), {"--outdir", temp.path().string(), fs::absolute(file).string()});
    ProgramResult run = run_soffice(soffice_, profile_home_.path() / "profile", filter_args, temp.path(),
                                    LIBREOFFICE_SECONDS);
    fs::path made = temp.path() / (file.stem().string() + extension);
    std::error_code ec;
    if (run.exit_code != 0 || !fs::is_regular_file(made, ec)) {
      progress("FAILED " + name + ": " + failure_detail(run.err, run.out, 200));
      return false;
    }
    fs::path target = out_path(file, options, "", extension);
    move_file(made, target);
    results.push_back(target);
    progress(name + " -> " + target.filename().string());
    return true;
  }

 private:
  fs::path soffice_;
  TempFolder profile_home_;
};

}  // namespace

Paths office_to_pdf(const Paths& files, const Record& options, const Progress& progress) {
  Paths results;
  Paths office = files_with(files, OFFICE_EXTS);
  if (office.empty()) return results;
  auto soffice = find_soffice();
  if (!soffice)
    throw ToolError("Converting this file needs Microsoft Office or the free LibreOffice add-on: " +
                    libreoffice_page());
  LibreOffice libreoffice(*soffice);
  for (const auto& file : office) {
    // A protected file would only stall LibreOffice at its password prompt.
    std::string locked = routes::password_problem(file);
    if (!locked.empty()) {
      progress("FAILED " + file.filename().string() + ": " + locked);
      continue;
    }
    libreoffice.convert(file, {"--convert-to", "pdf"}, ".pdf", options, progress, results);
  }
  return results;
}

Paths pdf_to_office(const Paths& files, const Record& options, const Progress& progress) {
  Paths results;
  Paths pdfs = files_with(files, {".pdf"});
  std::string format = text_option(options, "format");
  if (format.starts_with("Excel")) {
    // LibreOffice can't import a PDF into a spreadsheet: the workbook is made here.
    for (const auto& pdf : pdfs) {
      try {
        fs::path target = out_path(pdf, options, "", ".xlsx");
        pdf_to_xlsx(pdf, target);
        results.push_back(target);
        progress(pdf.filename().string() + " -> " + target.filename().string());
      } catch (const ProgramTimeout&) {
        throw;
      } catch (...) {
        progress("FAILED " + pdf.filename().string() + ": " + task_friendly(std::current_exception()));
      }
    }
    return results;
  }
  if (pdfs.empty()) return results;
  auto soffice = find_soffice();
  if (!soffice)
    throw ToolError("Turning PDFs into Excel or PowerPoint files needs the free LibreOffice add-on: " +
                    libreoffice_page());
  OfficeFormat chosen = format_named(format);
  LibreOffice libreoffice(*soffice);
  for (const auto& pdf : pdfs)
    libreoffice.convert(pdf, {"--infilter=" + chosen.import_filter, "--convert-to", chosen.export_format},
                        chosen.extension, options, progress, results);
  return results;
}

}  // namespace oz

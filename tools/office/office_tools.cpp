#include "tools/office/office_tools.h"

#include <functional>
#include <set>

#include "base/files.h"
#include "document/mupdf/mu_pdf.h"

#include "base/errors.h"
#include "tools/addons.h"
#include "tools/convert/convert_routes.h"
#include "tools/convert/libreoffice.h"
#include "tools/extensions.h"
#include "tools/finders.h"
#include "tools/office/pdf_to_xlsx.h"
#include "tools/office/word_pages.h"
#include "tools/out_path.h"
#include "tools/task_safe.h"
#include "tools/tool_options.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr double LIBREOFFICE_SECONDS = 600;

std::string libreoffice_page() { return find_addon("libreoffice")->url; }

struct OfficeFormat {
  std::string extension, import_filter, export_format;
};

// How much of LibreOffice's own output a FAILED line carries (option detail_chars).
size_t detail_chars(const Record& options) {
  if (options.is_object() && options.contains("detail_chars") && options["detail_chars"].is_number_unsigned())
    return options["detail_chars"].get<size_t>();
  return 200;
}

// Width and height in points of each page as shown.
std::vector<PageSize> pdf_page_sizes(const fs::path& pdf) {
  DocPtr doc = open_pdf_bytes(read_file(pdf));
  int count = mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, doc.get()); });
  std::vector<PageSize> sizes;
  for (int i = 0; i < count; ++i) {
    PagePtr page = load_page(doc.get(), i);
    fz_rect box = mu_call([&](fz_context* ctx) noexcept { return fz_bound_page(ctx, &page->super); });
    sizes.push_back({box.x1 - box.x0, box.y1 - box.y0});
  }
  return sizes;
}

OfficeFormat office_format_named(const std::string& name) {
  if (name.starts_with("PowerPoint")) return {".pptx", "impress_pdf_import", "pptx:Impress MS PowerPoint 2007 XML"};
  return {".docx", "writer_pdf_import", "docx:MS Word 2007 XML"};
}

// One private profile for all the files of a run: LibreOffice makes it once, and no other
// run or open LibreOffice shares it.
class LibreOffice {
 public:
  // Runs on each file LibreOffice made, before it is placed.
  using Finish = std::function<void(const fs::path& source, const fs::path& made)>;

  explicit LibreOffice(fs::path soffice, Finish finish = {})
      : soffice_(std::move(soffice)), finish_(std::move(finish)), profile_home_("kavrin_lop_") {}

  // The PDF imported as an OpenDocument text, into `folder`; empty when nothing came of it.
  fs::path imported_text(const fs::path& pdf, const fs::path& folder) {
    run_soffice(soffice_, profile(),
                {"--infilter=writer_pdf_import", "--convert-to", "odt", "--outdir", folder.string(),
                 fs::absolute(pdf).string()},
                folder, LIBREOFFICE_SECONDS);
    fs::path odt = folder / (pdf.stem().string() + ".odt");
    std::error_code ec;
    return fs::is_regular_file(odt, ec) ? odt : fs::path();
  }

  // Converts the files: one LibreOffice start for as many as have different stems (its
  // start costs more than most conversions), then each file it made nothing of alone, for
  // that file's own FAILED line.
  void convert_all(const Paths& files, const std::vector<std::string>& filter_args, const std::string& extension,
                   const Record& options, const Progress& progress, Paths& results) {
    for (const auto& group : distinct_stems(files)) {
      TempFolder temp("kavrin_lo_");
      std::vector<std::string> args = filter_args;
      args.insert(args.end(), {"--outdir", temp.path().string()});
      for (const auto& file : group) args.push_back(fs::absolute(file).string());
      if (group.size() > 1) run_soffice(soffice_, profile(), args, temp.path(), LIBREOFFICE_SECONDS * group.size());
      for (const auto& file : group) {
        fs::path made = temp.path() / (file.stem().string() + extension);
        std::error_code ec;
        if (group.size() > 1 && fs::is_regular_file(made, ec)) place(file, made, extension, options, progress, results);
        else convert(file, filter_args, extension, options, progress, results);
      }
    }
  }

 private:
  // LibreOffice writes T/stem + extension, so one start takes files of different stems only.
  static std::vector<Paths> distinct_stems(const Paths& files) {
    std::vector<Paths> groups;
    std::vector<std::set<std::string>> stems;
    for (const auto& file : files) {
      size_t g = 0;
      while (g < groups.size() && stems[g].count(file.stem().string())) ++g;
      if (g == groups.size()) groups.emplace_back(), stems.emplace_back();
      groups[g].push_back(file);
      stems[g].insert(file.stem().string());
    }
    return groups;
  }

  fs::path profile() const { return profile_home_.path() / "profile"; }

  void place(const fs::path& file, const fs::path& made, const std::string& extension, const Record& options,
             const Progress& progress, Paths& results) {
    if (finish_) finish_(file, made);
    fs::path target = out_path(file, options, "", extension);
    move_file(made, target);
    results.push_back(target);
    progress(file.filename().string() + " -> " + target.filename().string());
  }

  // One file in a fresh folder. False (after the FAILED line) when LibreOffice made nothing.
  bool convert(const fs::path& file, std::vector<std::string> filter_args, const std::string& extension,
               const Record& options, const Progress& progress, Paths& results) {
    TempFolder temp("kavrin_lo_");
    filter_args.insert(filter_args.end(), {"--outdir", temp.path().string(), fs::absolute(file).string()});
    ProgramResult run = run_soffice(soffice_, profile(), filter_args, temp.path(), LIBREOFFICE_SECONDS);
    fs::path made = temp.path() / (file.stem().string() + extension);
    std::error_code ec;
    if (run.exit_code != 0 || !fs::is_regular_file(made, ec)) {
      progress("FAILED " + file.filename().string() + ": " + failure_detail(run.err, run.out, detail_chars(options)));
      return false;
    }
    place(file, made, extension, options, progress, results);
    return true;
  }

  fs::path soffice_;
  Finish finish_;
  TempFolder profile_home_;
};

}  // namespace

Paths office_to_pdf(const Paths& files, const Record& options, const Progress& progress) {
  Paths results;
  // A table is laid out here as it is when opened: a wide one on landscape pages with its words
  // whole, where a spreadsheet's print would cut it into strips of portrait pages.
  for (const auto& table : files_with(files, {".csv"})) {
    try {
      fs::path target = out_path(table, options, "", ".pdf");
      routes::via_text(table, target);
      results.push_back(target);
      progress(table.filename().string() + " -> " + target.filename().string());
    } catch (const ProgramTimeout&) {
      throw;
    } catch (...) {
      progress("FAILED " + table.filename().string() + ": " + task_friendly(std::current_exception()));
    }
  }
  Paths office;
  for (const auto& file : files_with(files, OFFICE_EXTS))
    if (lower_extension(file) != ".csv") office.push_back(file);
  if (office.empty()) return results;
  auto soffice = find_soffice();
  if (!soffice)
    throw ToolError("Converting this file needs Microsoft Office or the free LibreOffice add-on: " +
                    libreoffice_page());
  Paths convertible;
  for (const auto& file : office) {
    // A protected file would only stall LibreOffice at its password prompt.
    std::string locked = routes::password_problem(file);
    if (locked.empty()) convertible.push_back(file);
    else progress("FAILED " + file.filename().string() + ": " + locked);
  }
  LibreOffice(*soffice).convert_all(convertible, {"--convert-to", "pdf"}, ".pdf", options, progress, results);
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
  OfficeFormat chosen = office_format_named(format);
  LibreOffice* running = nullptr;
  LibreOffice::Finish pages_apart;
  if (chosen.extension == ".docx") {
    // The Word export piles every page onto the first: the import's own page of each frame,
    // read from an OpenDocument copy, puts them back.
    pages_apart = [&running](const fs::path& pdf, const fs::path& docx) {
      TempFolder folder("kavrin_lo_");
      fs::path odt = running->imported_text(pdf, folder.path());
      if (odt.empty()) return;
      put_frames_on_their_pages(docx, frame_pages(odt), pdf_page_sizes(pdf));
    };
  }
  LibreOffice libreoffice(*soffice, pages_apart);
  running = &libreoffice;
  libreoffice.convert_all(pdfs, {"--infilter=" + chosen.import_filter, "--convert-to", chosen.export_format},
                          chosen.extension, options, progress, results);
  return results;
}

}  // namespace oz

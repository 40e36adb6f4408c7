/*
 * Converts workbooks to CSV files and CSV files to workbooks, reporting each result through
 * progress. excel_to_csv reads all sheets of a workbook, then turns each into text and writes it
 * to its own file. csv_to_excel sends rows through fill_sheet into an XlsxWriter, and a target
 * appears only when commit is called. If a CSV can't be read, the unfinished workbook is dropped,
 * while those committed before it stay.
 */
#include "tools/sheets/sheet_tools.h"

#include "base/errors.h"
#include "base/files.h"
#include "document/text/unicode_text.h"
#include "tools/out_path.h"
#include "tools/sheets/csv_read.h"
#include "tools/sheets/xlsx_read.h"
#include "tools/sheets/xlsx_write.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// Only fields holding a comma, a quote or a line break are quoted, with inner quotes doubled: a"b
// becomes "a""b".
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string sheet_csv(const XlsxSheet& sheet) {
  // The byte-order mark lets spreadsheet programs recognise the text as UTF-8.
  std::string out = "\xEF\xBB\xBF";
  for (const auto& row : sheet.rows) {
    // Every row as wide as the sheet.
    for (size_t c = 0; c < sheet.width; ++c) {
      if (c) out += ',';
      // Rows end at their last value, so the missing cells at the end give only their commas.
      if (c < row.size()) out += csv_field(cell_text(row[c]));
    }
    out += "\r\n";
  }
  return out;
}

// Letters, digits, "_", "-" and blanks stay; everything else becomes "_".
// Letters and digits of any script stay; signs such as "€" or "/" become "_".
std::string file_safe(const std::string& title) {
  std::string out;
  for (char32_t c : utf8_to_u32(title)) {
    if (is_alnum(c) || c == U'_' || c == U'-' || c == U' ') append_utf8(out, c);
    else out += '_';
  }
  return out;
}

// The option may come as a boolean, a number or a string; a missing option or another type means
// no.
bool combine_wanted(const Record& options) {
  if (!options.is_object() || !options.contains("combine")) return false;
  const Record& v = options["combine"];
  return (v.is_boolean() && v.get<bool>()) || (v.is_number() && v.get<double>() == 1) ||
         (v.is_string() && v.get<std::string>() == "1");
}

// The combined workbook's stem, as a file name of this folder and no other.
std::string combined_stem(const Record& options) {
  std::string name;
  if (options.is_object() && options.contains("name") && options["name"].is_string())
    name = options["name"].get<std::string>();
  std::string safe;
  for (char c : name) safe += c == '/' || c == '\\' || c == '\0' ? '_' : c;
  // Leading dots and blanks go after the separators are replaced, so no hidden or parent-folder
  // name is left: "../a" becomes ".._a" and then "_a". A name of dots and blanks alone falls back
  // to "combined".
  size_t start = safe.find_first_not_of(". ");
  safe = start == std::string::npos ? "" : safe.substr(start);
  return safe.empty() ? "combined" : safe;
}

// Cells go in row by row from the top, the order the writer's constant-memory mode needs.
void fill_sheet(XlsxWriter& book, lxw_worksheet* sheet, const fs::path& csv) {
  auto rows = read_csv(csv);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) book.write_coerced(sheet, unsigned(r), unsigned(c), rows[r][c]);
}

}  // namespace

Paths excel_to_csv(const Paths& files, const Record& options, const Progress& progress) {
  Paths results;
  for (const auto& file : files_with(files, {".xlsx", ".xlsm"})) {
    auto sheets = read_xlsx(file);
    for (const auto& sheet : sheets) {
      // A workbook with a single sheet keeps its plain name; with more, the sheet title tells the
      // files apart.
      std::string suffix = sheets.size() > 1 ? "_" + file_safe(sheet.title) : "";
      fs::path target = out_path(file, options, suffix, ".csv");
      write_file_atomic(target, sheet_csv(sheet));
      results.push_back(target);
      progress(file.filename().string() + " [" + sheet.title + "] -> " + target.filename().string());
    }
  }
  return results;
}

Paths csv_to_excel(const Paths& files, const Record& options, const Progress& progress) {
  Paths csvs = files_with(files, {".csv", ".tsv"});
  if (csvs.empty()) throw ToolError("Select CSV files.");
  Paths results;
  if (combine_wanted(options)) {
    fs::path target = out_path(csvs.front(), options, "", ".xlsx", combined_stem(options));
    XlsxWriter book(target);
    for (const auto& csv : csvs) {
      lxw_worksheet* sheet = book.add_sheet(csv.stem().string());
      // The title is read back from the writer, which may have changed it to make it valid or
      // unique.
      progress("sheet " + book.last_title());
      fill_sheet(book, sheet, csv);
    }
    book.commit();
    progress("-> " + target.string());
    results.push_back(target);
    return results;
  }
  for (const auto& csv : csvs) {
    fs::path target = out_path(csv, options, "", ".xlsx");
    XlsxWriter book(target);
    // The empty title makes the writer number the sheet itself, giving "Sheet1" in each new book.
    fill_sheet(book, book.add_sheet(""), csv);
    book.commit();
    results.push_back(target);
    progress(csv.filename().string() + " -> " + target.filename().string());
  }
  return results;
}

}  // namespace oz

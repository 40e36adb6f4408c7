/*
 * Turns sheets, HTML and LaTeX sources into PDF or CSV files by running soffice or a TeX engine,
 * and reads words back from a PDF with pdftotext. For a sheet, fods() writes one flat XML
 * document, whose text is both the converter's input and the key of the cached result. Style names
 * tie its parts together: base_styles() and column_styles() define them, and cell_style() must
 * pick the same names for the cells. The public functions hand the cache a callback that makes the
 * file in a work directory, except the batch functions, which look up the cache themselves and
 * convert what is absent in a single run.
 */
#include "tests/document/tables/producer_pdfs.h"

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "base/files.h"
#include "tests/support/fixture_cache.h"
#include "tests/support/temp_dir.h"

namespace oz::test {

namespace fs = std::filesystem;

namespace {

// The single quotes keep spaces and other special characters from the shell, so a path passed here
// must not itself contain a single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The tool's output is discarded, so the exception carries the whole command, which can then be
// run by hand to see the error.
void run_or_throw(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Working character by character means the ampersand of an entity just written is not escaped
// again. UTF-8 bytes pass through unchanged. Single quotes stay as they are, which suits the
// double-quoted attributes used here.
std::string xml_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// Cell styles: "b" bordered, "g" grey background, "p" plain; an "n" after it prints amounts,
// and a column number after that the column's own format.
std::string fods_cell(const SheetCell& cell, const std::string& style) {
  std::ostringstream x;
  // The stream's default of 6 digits would write 1234567.89 as 1.23457e+06. Fifteen digits keep
  // such amounts exact, and 0.1 still prints as 0.1.
  x.precision(15);
  x << "<table:table-cell table:style-name=\"" << style << "\"";
  if (cell.span > 1) x << " table:number-columns-spanned=\"" << cell.span << "\"";
  // An amount is written as a bare value without text, so what the page shows is up to the cell's
  // number style.
  if (cell.is_amount)
    x << " office:value-type=\"float\" office:value=\"" << cell.amount << "\"/>";
  else
    x << " office:value-type=\"string\"><text:p>" << xml_escaped(cell.text) << "</text:p></table:table-cell>";
  // A merged cell must be followed by one covered cell for each further column: a span of 3 gives
  // two. Only the look letter is kept for them, so "bn2" becomes "b", a style that base_styles()
  // always defines.
  for (int k = 1; k < cell.span; ++k)
    x << "<table:covered-table-cell table:style-name=\"" << style.substr(0, 1) << "\"/>";
  return x.str();
}

// One section of a format code ("£#,##0.00", "(£#,##0.00)", "#.##0,00 €") as ODF elements.
std::string number_section(const std::string& code, const std::string& language, const std::string& country) {
  // The code is read from left to right as digit patterns, currency signs and literal text.
  // Literal bytes gather in literal and are flushed before any other element, which keeps the
  // order. "(£#,##0.00)" gives the text "(", the symbol, the number and the text ")".
  std::string out, literal;
  auto flush = [&] {
    if (!literal.empty()) out += "<number:text>" + xml_escaped(literal) + "</number:text>";
    literal.clear();
  };
  for (size_t i = 0; i < code.size();) {
    // At a character outside the set, end equals i and part is empty, so the code falls through to
    // the sign and literal cases.
    size_t end = code.find_first_not_of("#0,.", i);
    if (end == std::string::npos) end = code.size();
    std::string part = code.substr(i, end - i);
    // A pattern counts as a number only if it has a 0. A lone point or comma is therefore kept as
    // literal text.
    if (part.find('0') != std::string::npos) {
      flush();
      size_t dot = part.find_last_of(".,");
      // The last separator is the decimal one unless exactly three characters follow it. In
      // "#,##0.00" two follow the point, giving 2 places, and the earlier comma turns grouping on.
      // In "#,##0" three follow the comma, giving 0 places with grouping. The rule works the same
      // for "#.##0,00", where the roles of the separators are swapped.
      bool decimal = dot != std::string::npos && part.size() - dot - 1 != 3;
      size_t places = decimal ? part.size() - dot - 1 : 0;
      bool grouping = part.find_first_of(".,") < (decimal ? dot : part.size());
      out += "<number:number number:decimal-places=\"" + std::to_string(places) + "\" number:min-decimal-places=\"" +
             std::to_string(places) + "\" number:min-integer-digits=\"1\"" + (grouping ? " number:grouping=\"true\"" : "") +
             "/>";
      i = end;
      continue;
    }
    static const std::vector<std::string> signs = {"£", "€", "$", "¥"};
    bool sign = false;
    // The signs differ in length in UTF-8 (£ has two bytes, € three), so each is compared and
    // skipped by its own size.
    for (const std::string& s : signs)
      if (code.compare(i, s.size(), s) == 0) {
        flush();
        out += "<number:currency-symbol number:language=\"" + language + "\" number:country=\"" + country + "\">" + s +
               "</number:currency-symbol>";
        i += s.size();
        sign = true;
        break;
      }
    // One byte is taken at a time. The bytes of a longer UTF-8 character still end up side by side
    // in literal, because none of its later bytes can match a digit pattern or the start of a
    // sign.
    if (!sign) literal += code[i++];
  }
  // Text after the last number, such as a closing bracket, is still waiting here.
  flush();
  return out;
}

// The column's format code as a currency style named `name` (negatives by their own section).
std::string number_style(const SheetColumn& column, const std::string& name) {
  // "en-GB" splits into "en" and "GB". A locale without a hyphen is taken whole as the language,
  // with an empty country.
  std::string language = column.locale.substr(0, column.locale.find('-'));
  std::string country = column.locale.find('-') == std::string::npos ? "" : column.locale.substr(column.locale.find('-') + 1);
  std::string lang = " number:language=\"" + language + "\" number:country=\"" + country + "\"";
  size_t split = column.format.find(';');
  std::string positive = column.format.substr(0, split);
  if (split == std::string::npos)
    return "<number:currency-style style:name=\"" + name + "\"" + lang + ">" + number_section(positive, language, country) +
           "</number:currency-style>\n";
  // With two sections, the style named `name` holds the second one, and its map sends values from
  // 0 up to the style with a P added. For "£#,##0.00;(£#,##0.00)" as C0, the amount 5 goes to C0P
  // and prints £5.00, while -5 stays in C0 and prints (£5.00). The volatile mark asks the reader
  // to keep the P style although no cell names it.
  return "<number:currency-style style:name=\"" + name + "P\" style:volatile=\"true\"" + lang + ">" +
         number_section(positive, language, country) + "</number:currency-style>\n<number:currency-style style:name=\"" +
         name + "\"" + lang + ">" + number_section(column.format.substr(split + 1), language, country) +
         "<style:map style:condition=\"value()&gt;=0\" style:apply-style-name=\"" + name + "P\"/></number:currency-style>\n";
}

// Cell properties of a look ('b' bordered, 'g' grey, 'p' plain), set at the top of the row when `top`.
std::string look_props(char look, bool top) {
  std::string props = look == 'b' ? " fo:border=\"0.5pt solid #000000\"" : look == 'g' ? " fo:background-color=\"#dddddd\"" : "";
  if (top) props += " style:vertical-align=\"top\"";
  // A plain look without top has no properties, and the empty string lets cell_style_xml() write a
  // self-closed style.
  return props.empty() ? "" : "<style:table-cell-properties" + props + "/>";
}

std::string cell_style_xml(const std::string& name, const std::string& data_style, const std::string& props) {
  std::string x = "<style:style style:name=\"" + name + "\" style:family=\"table-cell\"";
  if (!data_style.empty()) x += " style:data-style-name=\"" + data_style + "\"";
  return props.empty() ? x + "/>\n" : x + ">" + props + "</style:style>\n";
}

// Defines six styles: b, g and p for text, and bn, gn and pn for amounts. The latter refer to the
// number style N2, which fods() writes ahead of them.
std::string base_styles(bool top) {
  std::string x;
  for (char look : {'b', 'g', 'p'}) {
    x += cell_style_xml(std::string(1, look), "", look_props(look, top));
    x += cell_style_xml(std::string(1, look) + "n", "N2", look_props(look, top));
  }
  return x;
}

// The number styles, cell styles and column widths of the sheet's own column formats.
std::string column_styles(const Sheet& sheet) {
  // For column j the names are co<j> for the width, <look>t<j> for wrapped or right-set text, C<j>
  // for the number format and <look>n<j> for amounts. fods() and cell_style() build the same names
  // on their own, so a change here has to be made there too.
  std::string x;
  for (size_t j = 0; j < sheet.columns.size(); ++j) {
    const SheetColumn& c = sheet.columns[j];
    std::string n = std::to_string(j);
    if (c.width_cm > 0)
      x += "<style:style style:name=\"co" + n + "\" style:family=\"table-column\"><style:table-column-properties "
           "style:column-width=\"" + std::to_string(c.width_cm) + "cm\"/></style:style>\n";
    // These styles have no parent, so each repeats the border, background and vertical alignment
    // of its look. Wrapping belongs in the same properties element, which is why look_props(),
    // returning a finished element, is not used.
    if (c.wrap || c.right)
      for (char look : {'b', 'g', 'p'}) {
        std::string cell = c.wrap ? " fo:wrap-option=\"wrap\"" : "";
        if (sheet.top) cell += " style:vertical-align=\"top\"";
        if (look == 'b') cell += " fo:border=\"0.5pt solid #000000\"";
        if (look == 'g') cell += " fo:background-color=\"#dddddd\"";
        x += "<style:style style:name=\"" + std::string(1, look) + "t" + n + "\" style:family=\"table-cell\">"
             "<style:table-cell-properties" + cell + "/>" +
             (c.right ? "<style:paragraph-properties fo:text-align=\"end\"/>" : "") + "</style:style>\n";
      }
    // This comes after the width and text styles, so a column without a format still gets those;
    // its amounts use the base styles.
    if (c.format.empty()) continue;
    x += number_style(c, "C" + n);
    for (char look : {'b', 'g', 'p'})
      x += std::string("<style:style style:name=\"") + look + "n" + n + "\" style:family=\"table-cell\" style:data-style-name=\"C" +
           n + "\">" + look_props(look, sheet.top) + "</style:style>\n";
  }
  return x;
}

// In column 2 with look 'b', text gives "b", or "bt2" if the column wraps or is set right; an
// amount gives "bn", or "bn2" if the column has a format. Wrap and right thus affect text cells
// only. Columns beyond sheet.columns fall back to the base styles.
std::string cell_style(const Sheet& sheet, const SheetCell& cell, size_t column, char look) {
  std::string style(1, look);
  bool special = column < sheet.columns.size() && (sheet.columns[column].wrap || sheet.columns[column].right);
  if (!cell.is_amount) return special ? style + "t" + std::to_string(column) : style;
  style += 'n';
  if (column < sheet.columns.size() && !sheet.columns[column].format.empty()) style += std::to_string(column);
  return style;
}

// The output depends on the sheet alone, so equal sheets share a cached file. Changing anything
// written here changes the key of the sheets it touches, and they are converted again.
std::string fods(const Sheet& sheet) {
  std::ostringstream x;
  x << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<number:number-style style:name="N2"><number:number number:decimal-places="2" number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>
)";
  x << base_styles(sheet.top) << column_styles(sheet) << R"(</office:automatic-styles>
<office:body><office:spreadsheet>
)";
  x << "<table:table table:name=\"" << xml_escaped(sheet.name) << "\">\n";
  // Columns are matched to widths by position, so a column with the default width still needs its
  // empty element.
  for (size_t j = 0; j < sheet.columns.size(); ++j)
    if (sheet.columns[j].width_cm > 0) x << "<table:table-column table:style-name=\"co" << j << "\"/>\n";
    else x << "<table:table-column/>\n";
  for (size_t r = 0; r < sheet.rows.size(); ++r) {
    bool bordered = sheet.borders && r >= sheet.first_bordered_row;
    // Borders win over banding. Without them, a banded sheet has rows 0, 2, 4 and so on in grey.
    // Rows above first_bordered_row follow the same banding.
    char look = bordered ? 'b' : sheet.banded && r % 2 == 0 ? 'g' : 'p';
    // With heading_from 1 and heading_rows 2, the group opens before row 1 and closes after row 2.
    // The whole range must lie within the rows, or the closing tag is not written and the XML is
    // broken.
    if (sheet.heading_rows > 0 && r == sheet.heading_from) x << "<table:table-header-rows>";
    x << "<table:table-row>";
    size_t column = 0;
    for (const SheetCell& cell : sheet.rows[r]) {
      x << fods_cell(cell, cell_style(sheet, cell, column, look));
      // A row lists merged cells once, so the column moves on by the span: after a cell of span 2
      // at column 0, the next takes the styles of column 2.
      column += size_t(cell.span);
    }
    x << "</table:table-row>\n";
    if (sheet.heading_rows > 0 && r + 1 == sheet.heading_from + sheet.heading_rows) x << "</table:table-header-rows>\n";
  }
  x << "</table:table>\n</office:spreadsheet></office:body></office:document>\n";
  return x.str();
}

// Every sheet in one LibreOffice run (a start costs seconds), each file kept under its source's
// key; sheets made before are taken from the cache.
std::vector<fs::path> soffice_convert_all(const std::vector<Sheet>& sheets, const std::string& format,
                                          const std::string& ext) {
  std::vector<fs::path> out;
  std::vector<size_t> missing;
  for (size_t k = 0; k < sheets.size(); ++k) {
    // A path is stored for every sheet, made or not, so the result keeps the order of the input
    // and missing can hold plain indexes.
    out.push_back(fixture_path("soffice", fods(sheets[k]), ext));
    if (!fs::exists(out.back())) missing.push_back(k);
  }
  if (missing.empty()) return out;
  // Another process may have been converting the same sheets while this one waited for the lock,
  // hence the second look at the files before the costly run.
  FixtureLock lock(out[missing.front()]);
  std::erase_if(missing, [&](size_t k) { return fs::exists(out[k]); });  // made meanwhile by another test process
  if (missing.empty()) return out;
  TempDir work("tables");
  std::string sources;
  for (size_t k : missing) {
    // Each source takes its name from its cache file, as soffice names its results after the
    // sources. That keeps the files of one run apart and lets the loop below find the result for
    // each index.
    fs::path source = work.path() / (out[k].stem().string() + ".fods");
    write_bytes(source, fods(sheets[k]));
    sources += " " + quoted(source);
  }
  OfficeProfile profile;
  run_or_throw("soffice " + profile.argument() + " --headless --convert-to '" + format + "'" + " --outdir " +
      quoted(work.path() / "out") + sources);
  // The part before the colon is the extension soffice gives its result: "csv" for the long CSV
  // filter string, and "pdf" whole, as it has no colon.
  std::string made_ext = "." + format.substr(0, format.find(':'));
  for (size_t k : missing) keep_fixture(work.path() / "out" / (out[k].stem().string() + made_ext), out[k]);
  return out;
}

// Converts one sheet inside the caller's work directory and returns the path of the result there,
// which the cache callback passes on.
fs::path soffice_convert(const Sheet& sheet, const std::string& format, const fs::path& work) {
  fs::path source = work / "sheet.fods";
  write_bytes(source, fods(sheet));
  OfficeProfile profile;
  run_or_throw("soffice " + profile.argument() + " --headless --convert-to '" + format + "'" +
      " --outdir " + quoted(work / "out") + " " + quoted(source));
  std::string ext = format.substr(0, format.find(':'));
  return work / "out" / ("sheet." + ext);
}

// Goes through the text once, with in_quotes deciding whether commas and line ends separate fields
// or belong to them. The line "a ""b""",2 gives the fields a "b" and 2. An empty line gives a row
// with one empty field.
CsvRows parse_csv(const std::string& text) {
  CsvRows rows;
  std::vector<std::string> row;
  std::string field;
  bool in_quotes = false;
  for (size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    if (in_quotes) {
      // A doubled quote inside quotes stands for one quote, and the extra step of k skips its
      // second half. This must be tested before the closing quote.
      if (c == '"' && k + 1 < text.size() && text[k + 1] == '"') field += '"', ++k;
      else if (c == '"') in_quotes = false;
      else field += c;
    } else if (c == '"') {
      in_quotes = true;
    } else if (c == ',') {
      row.push_back(field), field.clear();
    } else if (c == '\n') {
      row.push_back(field), field.clear();
      // Carriage returns outside quotes are dropped further down, so CRLF and LF files give the
      // same rows.
      rows.push_back(row), row.clear();
    } else if (c != '\r') {
      field += c;
    }
  }
  // Keeps a last row that has no line end. After a final line end both are empty, and no extra row
  // appears.
  if (!field.empty() || !row.empty()) row.push_back(field), rows.push_back(row);
  return rows;
}

}  // namespace

// The extension is part of what tells cached files apart: the PDF and the CSV of a sheet come from
// the same source text.
fs::path calc_pdf(const Sheet& sheet) {
  return cached_fixture("soffice", fods(sheet), ".calc.pdf", [&](const fs::path& work) { return soffice_convert(sheet, "pdf", work); });
}

// In the filter string, 44 and 34 are the character codes of the comma and the double quote, the
// two that parse_csv() splits on.
CsvRows calc_csv(const Sheet& sheet) {
  fs::path csv = cached_fixture("soffice", fods(sheet), ".calc.csv",
                        [&](const fs::path& work) { return soffice_convert(sheet, "csv:Text - txt - csv (StarCalc):44,34,76", work); });
  return parse_csv(read_file(csv));
}

std::vector<fs::path> calc_pdfs(const std::vector<Sheet>& sheets) { return soffice_convert_all(sheets, "pdf", ".calc.pdf"); }

// Results come in the order of the sheets, whichever of them were already cached.
std::vector<CsvRows> calc_csvs(const std::vector<Sheet>& sheets) {
  std::vector<CsvRows> out;
  for (const fs::path& csv : soffice_convert_all(sheets, "csv:Text - txt - csv (StarCalc):44,34,76", ".calc.csv"))
    out.push_back(parse_csv(read_file(csv)));
  return out;
}

// The input filter is named so that the HTML opens as a Writer document. Its quotes are needed
// because the name has a space and brackets, which the shell would interpret.
fs::path writer_pdf(const std::string& html) {
  return cached_fixture("soffice", html, ".writer.pdf", [&](const fs::path& work) {
    write_bytes(work / "page.html", html);
    OfficeProfile profile;
    run_or_throw("soffice " + profile.argument() + " --headless '--infilter=HTML (StarWriter)'" +
        " --convert-to pdf:writer_pdf_Export --outdir " + quoted(work / "out") + " " + quoted(work / "page.html"));
    return work / "out" / "page.pdf";
  });
}

fs::path pdflatex_pdf(const std::vector<std::string>& pages, const std::string& preamble) {
  std::string source =
      "\\documentclass[10pt]{article}\n\\usepackage[T1]{fontenc}\n\\usepackage{booktabs}\n" + preamble +
      "\\pagestyle{empty}\n\\begin{document}\n";
  // The break goes before every page but the first, so the document does not start with an empty
  // page.
  for (size_t k = 0; k < pages.size(); ++k) source += (k ? "\\newpage\n" : "") + pages[k] + "\n";
  source += "\\end{document}\n";
  return cached_fixture("pdflatex", source, ".tex.pdf", [&](const fs::path& work) {
    write_bytes(work / "doc.tex", source);
    // TeX writes its files to the current directory, so the command changes to the work directory
    // first; this happens in the shell's own process and leaves the test's directory alone. The
    // two options make an error end the run with a failure instead of a prompt, and run_or_throw()
    // then reports it.
    run_or_throw("cd " + quoted(work) + " && pdflatex -interaction=nonstopmode -halt-on-error doc.tex");
    return work / "doc.pdf";
  });
}

// The engine is both the command and the cache's tool name, so one source compiled by two engines
// gives two fixtures.
fs::path tex_pdf(const std::string& source, const std::string& engine) {
  return cached_fixture(engine, source, ".tex.pdf", [&](const fs::path& work) {
    write_bytes(work / "doc.tex", source);
    std::string run = "cd " + quoted(work) + " && " + engine + " -interaction=nonstopmode -halt-on-error doc.tex";
    // The first run writes the contents entries to a side file and the second reads them in. Each
    // run has its own cd, so work has to be an absolute path.
    run_or_throw(run + " && " + run);
    return work / "doc.pdf";
  });
}

// Nothing is cached here: pdftotext runs on every call, and its output is read before the
// temporary directory goes out of scope.
std::vector<std::vector<PopplerWord>> poppler_words(const fs::path& pdf) {
  TempDir work("poppler");
  run_or_throw("pdftotext -bbox-layout " + quoted(pdf) + " " + quoted(work / "words.html"));
  std::string html = read_file(work / "words.html");
  std::vector<std::vector<PopplerWord>> pages;
  // One pattern finds both page starts and words in document order. Only the word branch fills the
  // groups, so an unmatched first group means a new page. A page without words still gets its
  // empty list, which keeps the indexes equal to the page numbers less one.
  std::regex tag(R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (std::sregex_iterator it(html.begin(), html.end(), tag), end; it != end; ++it) {
    const std::smatch& m = *it;
    if (!m[1].matched) {
      pages.emplace_back();
      continue;
    }
    std::string text = m[5];
    for (auto [from, to] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}})
      for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::string(from).size(), to);
    pages.back().push_back({{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])}, text});
  }
  return pages;
}

}  // namespace oz::test

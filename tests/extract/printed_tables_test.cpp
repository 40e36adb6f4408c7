// Tables as real statements and reports print them, each scored cell by cell against the source
// it was printed from: one table per printed table, every cell under its own heading, and no
// table in prose, contents or list pages.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "ai/docprep/text_checks.h"
#include "app/compose.h"
#include "document/model/pdf_model.h"
#include "document/text/plain_text.h"
#include "extract/found_tables.h"
#include "shell/bridge/bridge.h"
#include "tests/document/tables/producer_pdfs.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// A printed file and the tables it holds, each with its heading first.
struct Printed {
  fs::path pdf;
  std::vector<CsvRows> tables;
};

struct Score {
  size_t tables = 0, right = 0, cells = 0;
  std::string first_wrong;
};

std::unique_ptr<Bridge> opened(const fs::path& pdf) {
  std::unique_ptr<Bridge> bridge = make_bridge();
  Record opened = bridge->tab_call(nullptr, "open_file", Record::array({pdf.string()}));
  EXPECT_FALSE(opened.contains("error")) << opened.dump();
  return bridge;
}

Record tables_of(Bridge& bridge) {
  Record answer = bridge.tab_call(nullptr, "extract_tables", Record::array());
  return answer.contains("results") ? answer["results"] : Record::array();
}

Record tables_of(const fs::path& pdf) { return tables_of(*opened(pdf)); }

// Each expected cell is right when the found table in the same place has a column of that
// heading whose cell in the same row reads the same.
Score score(const Printed& printed) {
  Record found = tables_of(printed.pdf);
  Score s;
  s.tables = found.size();
  for (size_t t = 0; t < printed.tables.size(); ++t) {
    const CsvRows& expected = printed.tables[t];
    std::vector<std::string> labels;
    CsvRows rows;
    if (t < found.size()) {
      for (const Record& column : found[t]["template"]["rows"]["columns"]) labels.push_back(column["label"]);
      for (const Record& row : found[t]["rows"]) {
        rows.emplace_back();
        for (const auto& [key, text] : row["cells"].items()) rows.back().push_back(text);
      }
    }
    for (size_t r = 1; r < expected.size(); ++r) {
      for (size_t c = 0; c < expected[r].size(); ++c) {
        ++s.cells;
        auto column = std::find(labels.begin(), labels.end(), expected[0][c]);
        size_t j = size_t(column - labels.begin());
        bool right = column != labels.end() && r - 1 < rows.size() && rows[r - 1][j] == expected[r][c];
        s.right += right;
        if (!right && s.first_wrong.empty())
          s.first_wrong = "table " + std::to_string(t + 1) + " row " + std::to_string(r) + " \"" + expected[0][c] +
                          "\": wanted \"" + expected[r][c] + "\", got \"" +
                          (column != labels.end() && r - 1 < rows.size() ? rows[r - 1][j] : std::string("<none>")) + "\"";
      }
    }
  }
  return s;
}

SheetCell text(const std::string& t) { return {t}; }
SheetCell money(double a) { return {"", a, true}; }

// A bank statement printed from Calc without borders, its descriptions wrapped in a narrow
// column over one to three lines; `opening`: a "Balance brought forward" line above the heading.
Sheet statement(size_t rows, bool opening, unsigned seed) {
  std::mt19937 random(seed);
  const char* months[] = {"Jan", "Feb", "Mar", "Apr"};
  const std::pair<const char*, const char*> entries[] = {
      {"DD", "COUNCIL TAX"},
      {"CARD", "TESCO STORES 2041"},
      {"SO", "STANDING ORDER TO J SMITH ACCOUNT 40-11-22 87654321 MONTHLY SAVER"},
      {"CARD", "NORTHWIND TRADERS REF INV-2026-0417"},
      {"BGC", "SALARY NORTHWIND LTD"},
      {"DD", "WATER PLUS DIRECT DEBIT REF 99120"},
      {"CARD", "COSTA 118"}};
  Sheet sheet;
  sheet.name = "Statement";
  sheet.borders = false;
  sheet.top = true;
  sheet.heading_rows = 1;
  const SheetColumn amounts{"#,##0.00", "en-GB", 2.4};
  sheet.columns = {{"", "", 2.2}, {"", "", 1.4}, {"", "", 4.2, true}, amounts, amounts, amounts};
  if (opening) {
    sheet.rows.push_back({text("Balance brought forward"), text(""), text(""), text(""), text(""), money(483.12)});
    sheet.heading_from = 1;
  }
  sheet.rows.push_back({text("Date"), text("Type"), text("Description"), text("Paid out"), text("Paid in"), text("Balance")});
  double balance = 483.12;
  for (size_t i = 0; i < rows; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d %s 26", int(i % 28 + 1), months[(i / 28) % 4]);
    auto [type, what] = entries[random() % 7];
    double amount = double(random() % 40000) / 100 + 1;
    bool in = std::string(type) == "BGC";
    balance += in ? amount : -amount;
    sheet.rows.push_back({text(date), text(type), text(what), in ? text("") : money(amount), in ? money(amount) : text(""),
                          money(balance)});
  }
  return sheet;
}

// A German-look statement: right-aligned dates beside left-aligned text, "12.333,17 €";
// `balance`: a running balance in euros after the amount.
Sheet german(size_t rows, bool balance = false) {
  std::mt19937 random(17);
  const char* purposes[] = {"Lastschrift Stadtwerke", "Gehalt Januar", "Miete Wohnung 3", "Kartenzahlung REWE Markt",
                            "Dauerauftrag Sparplan"};
  Sheet sheet;
  sheet.name = "Konto";
  sheet.borders = false;
  sheet.heading_rows = 1;
  SheetColumn date{"", "", 2.2};
  date.right = true;
  sheet.columns = {date, date, {"", "", 6.0}, {"#.##0,00 €;-#.##0,00 €", "de-DE", 3.0}};
  sheet.rows.push_back({text("Buchung"), text("Valuta"), text("Verwendungszweck"), text("Betrag")});
  if (balance) sheet.columns.push_back(sheet.columns.back()), sheet.rows.back().push_back(text("Saldo"));
  double sum = 2500;
  for (size_t i = 0; i < rows; ++i) {
    char day[16];
    std::snprintf(day, sizeof day, "%02d.%02d.2026", int(i % 28 + 1), int(i / 28 % 12 + 1));
    double amount = i % 9 == 4 ? 12333.17 : (double(random() % 200000) / 100 + 1) * (i % 3 ? -1 : 1);
    sheet.rows.push_back({text(day), text(day), text(purposes[i % 5]), money(amount)});
    sum += amount;
    if (balance) sheet.rows.back().push_back(money(sum));
  }
  return sheet;
}

CsvRows from_row(const CsvRows& rows, size_t first) { return CsvRows(rows.begin() + long(first), rows.end()); }

std::string html_table(const CsvRows& rows, const std::vector<bool>& right, int padding = 3) {
  std::string x = "<table border=\"0\" cellpadding=\"" + std::to_string(padding) + "\">\n";
  for (const auto& row : rows) {
    x += "<tr>";
    for (size_t c = 0; c < row.size(); ++c)
      x += std::string(c < right.size() && right[c] ? "<td align=\"right\">" : "<td>") + row[c] + "</td>";
    x += "</tr>\n";
  }
  return x + "</table>\n";
}

const CsvRows kVisits = {{"Date", "Visit", "Hours", "Cost"},
                         {"03/02/2026", "Planning meeting, room 2", "1.5", "90.00"},
                         {"04/02/2026", "Site survey", "3.0", "180.00"},
                         {"06/02/2026", "Drawings and report", "6.5", "390.00"},
                         {"09/02/2026", "Fitting, first floor", "8.0", "480.00"},
                         {"10/02/2026", "Snagging", "2.0", "120.00"}};
const CsvRows kParts = {{"Part", "Supplier", "Qty", "Price"},
                        {"Hinge 40 mm", "Hafele", "12", "2.40"},
                        {"Worktop oak 3 m", "Howdens", "2", "164.00"},
                        {"Sealant clear", "Screwfix", "4", "6.75"}};

// Writer tables without borders: one with a signature line under it, two with a paragraph between.
Printed writer_signed() {
  std::string html = "<html><body><p>Work done at 14 Mill Lane for Mrs Okafor, as agreed on the telephone.</p>\n" +
                     html_table(kVisits, {false, false, true, true}) +
                     "<p>Received in good order by: ____________________ Date: ____________</p></body></html>";
  return {writer_pdf(html), {kVisits}};
}

// Headings set close together over short cells: "Colour Code In stock" is still three names;
// the table stands close between two paragraphs wider than it.
Printed writer_close_heading() {
  const CsvRows colours = {{"Colour", "Code", "In stock"}, {"Sage", "TT-01", "12"}, {"Rust", "TT-02", "4"},
                           {"Navy", "TT-03", "30"}, {"Oat", "TT-04", "0"}};
  std::string html = "<html><body><p>Every item comes in the four colours below; the codes are those printed on the "
                     "order form, and the stock is counted each Friday.</p>" +
                     html_table(colours, {false, false, true}, 2) +
                     "<p>Orders placed before noon on a weekday leave the same day; later ones leave on the next "
                     "working day, packed in paper.</p></body></html>";
  return {writer_pdf(html), {colours}};
}

// Writer: a club's list where every member pays the same fee, set right beside a column set left.
Printed writer_same_fee() {
  CsvRows rows = {{"Member", "Joined", "Fee", "Paid"}};
  const char* names[] = {"A. Barker", "C. Dunmore", "E. Fairley", "G. Holt", "I. Jessop", "K. Lamb", "M. Nash",
                         "O. Pryce", "Q. Rowe", "S. Tully", "U. Vance", "W. Yates", "B. Ashdown", "D. Cole"};
  for (int k = 0; k < 14; ++k)
    rows.push_back({names[k], std::to_string(1990 + k), "25.00", k % 11 == 3 ? "no" : "yes"});
  std::string html = "<html><body><p>Members of the club on 1 March.</p>" + html_table(rows, {false, false, true, false}) +
                     "</body></html>";
  return {writer_pdf(html), {rows}};
}

// Writer: a long list without borders over two pages, its heading on the first only, the same
// fee on every line set right beside a column set left.
Printed writer_list_over_pages() {
  CsvRows rows = {{"Member", "Joined", "Fee", "Paid"}};
  const char* names[] = {"A. Barker", "C. Dunmore", "E. Fairley", "G. Holt", "I. Jessop", "K. Lamb"};
  for (int k = 0; k < 70; ++k)
    rows.push_back({names[k % 6] + std::string(" ") + std::to_string(k), std::to_string(1990 + k % 30), "25.00",
                    k % 11 == 3 ? "no" : "yes"});
  std::string html = "<html><body><p>Members of the club on 1 March.</p>" + html_table(rows, {false, false, true, false}) +
                     "</body></html>";
  return {writer_pdf(html), {rows}};
}

Printed writer_two() {
  std::string html = "<html><body>" + html_table(kVisits, {false, false, true, true}) +
                     "<p>The parts below were bought for the job and are charged at cost, with the receipts kept "
                     "in the folder for the customer to see whenever she asks for them.</p>\n" +
                     html_table(kParts, {false, false, true, true}) + "</body></html>";
  return {writer_pdf(html), {kVisits, kParts}};
}

std::string tex_rows(const CsvRows& rows, size_t from) {
  std::string x;
  for (size_t r = from; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) x += (c ? " & " : "") + rows[r][c];
    x += " \\\\\n";
  }
  return x;
}

std::string heading_row(const CsvRows& rows) { return tex_rows(CsvRows(rows.begin(), rows.begin() + 1), 0); }

const char* kProse =
    "The survey was carried out over the winter months by volunteers of the society, who walked each "
    "parish in turn and counted the visitors at the churches, the markets and the river crossings. Their "
    "figures were checked against the earlier counts where these were kept, and the differences are "
    "discussed in the sections that follow, together with the weather on the days of the counts. ";

std::string prose(int paragraphs) {
  std::string x;
  for (int k = 0; k < paragraphs; ++k) x += std::string(kProse) + kProse + "\n\n";
  return x;
}

const CsvRows kCounts = {{"Parish", "Church", "Market", "River", "Total"},
                         {"Ashby", "120", "340", "45", "505"},
                         {"Barrow", "86", "210", "12", "308"},
                         {"Cotes", "40", "95", "130", "265"},
                         {"Dunton", "210", "400", "60", "670"}};

// pdfTeX: a booktabs table in one column of a two-column paper, prose beside it.
Printed two_column_paper() {
  std::string source = "\\documentclass[twocolumn,10pt]{article}\n\\usepackage[T1]{fontenc}\n\\usepackage{booktabs}\n"
                       "\\pagestyle{empty}\n\\begin{document}\n\\section{Counts}\n" + prose(1) +
                       "\\begin{center}\\begin{tabular}{lrrrr}\\toprule\n" + heading_row(kCounts) + "\\midrule\n" +
                       tex_rows(kCounts, 1) + "\\bottomrule\\end{tabular}\\end{center}\n" + prose(4) + "\\end{document}\n";
  return {tex_pdf(source), {kCounts}};
}

// LuaLaTeX: a longtable over two pages with its heading repeated, towns with hyphens.
Printed longtable_towns() {
  const char* towns[] = {"Newark-on-Trent", "Stoke-on-Trent", "Henley-on-Thames", "Ross-on-Wye", "Bury St Edmunds",
                         "Market Harborough", "Ashby-de-la-Zouch"};
  const char* counties[] = {"Nottinghamshire", "Staffordshire", "Oxfordshire", "Herefordshire", "Suffolk",
                            "Leicestershire", "Leicestershire"};
  CsvRows rows = {{"Town", "County", "Visits", "Share"}};
  for (int k = 0; k < 70; ++k)
    rows.push_back({towns[k % 7], counties[k % 7], std::to_string(100 + k * 37 % 900), std::to_string(k % 9 + 1) + ".5"});
  std::string source = "\\documentclass[10pt]{article}\n\\usepackage{booktabs,longtable}\n\\pagestyle{empty}\n"
                       "\\begin{document}\n" + prose(1) + "\\begin{longtable}{llrr}\\toprule\n" + heading_row(rows) +
                       "\\midrule\\endhead\n\\bottomrule\\endfoot\n" + tex_rows(rows, 1) + "\\end{longtable}\n" +
                       prose(1) + "\\end{document}\n";
  return {tex_pdf(source, "lualatex"), {rows}};
}

// pdfTeX: a report without tables, its contents page, numbered sections and justified text.
Printed report_without_tables() {
  std::string source = "\\documentclass[10pt]{article}\n\\usepackage[T1]{fontenc}\n\\begin{document}\n"
                       "\\tableofcontents\n\\newpage\n";
  const char* titles[] = {"Introduction", "Method of counting", "Churches", "Markets", "River crossings", "Weather",
                          "Findings", "Further work"};
  for (int k = 0; k < 8; ++k)
    source += std::string("\\section{") + titles[k] + "}\n\\subsection{Notes on " + titles[k] + "}\n" + prose(1) +
              "\\subsection{Counts of " + titles[k] + " in 2025}\n" + prose(1);
  source += "\\end{document}\n";
  return {tex_pdf(source), {}};
}

// pdfTeX: a report with its contents and list of tables, numbered sections, and booktabs
// tables with their captions above them.
Printed report_with_tables() {
  const CsvRows fares = {{"Route", "Adult", "Child", "Return"},
                         {"Ashby to Barrow", "4.20", "2.10", "7.50"},
                         {"Barrow to Cotes", "3.10", "1.55", "5.60"},
                         {"Cotes to Dunton", "5.80", "2.90", "10.40"},
                         {"Dunton to Ashby", "6.00", "3.00", "11.00"}};
  const CsvRows staff = {{"Name", "Role", "Days", "Hours"},
                         {"A. Patel", "Driver", "5", "38.5"},
                         {"B. Nowak", "Guard", "4", "30.0"},
                         {"C. Okafor", "Clerk", "3", "22.5"}};
  auto table = [](const CsvRows& rows, const char* caption) {
    return std::string("\\begin{table}[h]\\centering\\caption{") + caption + "}\n\\begin{tabular}{lrrr}\\toprule\n" +
           heading_row(rows) + "\\midrule\n" + tex_rows(rows, 1) + "\\bottomrule\\end{tabular}\\end{table}\n";
  };
  std::string source = "\\documentclass[10pt]{article}\n\\usepackage[T1]{fontenc}\n\\usepackage{booktabs}\n\\begin{document}\n"
                       "\\tableofcontents\n\\listoftables\n\\newpage\n\\section{Fares}\n" + prose(1) +
                       table(fares, "Fares between the villages in 2025") + prose(1) + "\\section{Staff}\n\\subsection{Rota}\n" +
                       prose(1) + table(staff, "Staff on the line") + prose(2) + "\\section{Outlook}\n" + prose(2) +
                       "\\end{document}\n";
  return {tex_pdf(source), {fares, staff}};
}

// Calc: a statement one line a row over three pages, its widest description leaving a gap that
// happens to line up on some pages.
Printed calc_one_line() {
  Sheet sheet = statement(150, false, 9);
  sheet.top = false;
  sheet.columns[2] = {"", "", 6.0};
  for (auto& row : sheet.rows)  // what fits the column's width on one line
    if (row[2].text.size() > 24) row[2].text = row[2].text.substr(0, row[2].text.rfind(' ', 24));
  return {calc_pdf(sheet), {calc_csv(sheet)}};
}

// Calc: the same with its heading on the first page only; the last page pays nothing in but
// once, so there that column is empty or holds one amount.
Printed calc_heading_once() {
  Sheet sheet = statement(80, false, 2);
  sheet.top = false;
  sheet.heading_rows = 0;
  sheet.columns[2] = {"", "", 6.0};
  for (size_t r = 0; r < sheet.rows.size(); ++r) {
    auto& row = sheet.rows[r];
    if (row[2].text.size() > 24) row[2].text = row[2].text.substr(0, row[2].text.rfind(' ', 24));
    bool paid_in = row[4].is_amount;
    if (r > 45 && r != 75 && paid_in) std::swap(row[3], row[4]);
    if (r == 75 && !paid_in) std::swap(row[3], row[4]);
  }
  return {calc_pdf(sheet), {calc_csv(sheet)}};
}

// Calc: a ledger with its heading on the first page only and a fee charged on few lines, so
// most pages leave that column empty.
Printed calc_rare_column() {
  std::mt19937 random(77);
  Sheet sheet;
  sheet.name = "Ledger";
  sheet.borders = false;
  const SheetColumn amounts{"#,##0.00", "en-US", 2.2};
  sheet.columns = {{"", "", 2.4}, {"", "", 5.5}, {"", "", 2.0}, amounts, amounts};
  sheet.rows.push_back({text("Posted"), text("Payee"), text("Ref"), text("Fee"), text("Amount")});
  const char* payees[] = {"Acme Supply Co", "Blue River Water", "City of Fairview", "Delta Freight Lines",
                          "Evergreen Rent LLC", "Fox & Sons Hardware"};
  for (int i = 0; i < 260; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/2026", i / 28 % 12 + 1, i % 28 + 1);
    bool fee = random() % 40 == 0;
    sheet.rows.push_back({text(date), text(payees[random() % 6]), text("R" + std::to_string(1000 + i)),
                          fee ? money(double(random() % 900) / 100 + 1) : text(""),
                          money(double(random() % 300000) / 100 + 1)});
  }
  return {calc_pdf(sheet), {calc_csv(sheet)}};
}

// LuaLaTeX: a longtable with its heading on the first page only and a column of notes that the
// last page leaves empty.
Printed longtable_heading_once() {
  CsvRows rows = {{"Item", "Shelf", "Note", "Count"}};
  const char* items[] = {"Brass hinge", "Oak dowel", "Steel bracket", "Wood glue", "Sandpaper 120", "Wall plug"};
  for (int k = 0; k < 90; ++k)
    rows.push_back({items[k % 6], "S" + std::to_string(k % 13 + 1), k % 23 == 5 ? "reorder" : "", std::to_string(3 + k * 7 % 50)});
  std::string source = "\\documentclass[11pt]{article}\n\\usepackage{longtable}\n\\pagestyle{empty}\n\\begin{document}\n"
                       "Stock counted on the shelves.\n\n\\begin{longtable}{llll}\n" + heading_row(rows) + "\\hline\n" +
                       tex_rows(rows, 1) + "\\end{longtable}\n\\end{document}\n";
  return {tex_pdf(source, "lualatex"), {rows}};
}

// pdfTeX: a frame with rules between the columns and under the heading only, its details
// wrapped in a paragraph column.
Printed latex_frame_wrapped() {
  const CsvRows rows = {{"Room", "Work", "Days", "Cost"},
                        {"Kitchen", "Strip the old units, make good the walls and fit the new worktops and sink", "4", "1,240.00"},
                        {"Hall", "Paint", "1", "180.00"},
                        {"Bathroom", "Retile the floor and the walls around the bath, reseal the shower tray", "3", "960.00"},
                        {"Landing", "New carpet and gripper rods", "1", "210.00"}};
  std::string source = "\\documentclass[11pt]{article}\n\\usepackage{tabularx}\n\\begin{document}\n" + prose(1) +
                       "\\noindent\\begin{tabularx}{\\textwidth}{|l|X|r|r|}\\hline\n" + heading_row(rows) + "\\hline\n" +
                       tex_rows(rows, 1) + "\\hline\n\\end{tabularx}\n\n" + prose(1) + "\\end{document}\n";
  return {tex_pdf(source), {rows}};
}

// pdfTeX: justified text in narrow columns, stretched wide, with a note in the margin.
Printed justified_prose() {
  std::string source = "\\documentclass[10pt]{article}\n\\usepackage[T1]{fontenc}\n\\begin{document}\n";
  for (int k = 0; k < 3; ++k)
    source += "\\noindent\\begin{minipage}[t]{5.5cm}\\sloppy " + std::string(kProse) +
              "\\end{minipage}\\hfill\\begin{minipage}[t]{5.5cm}\\sloppy " + kProse + "\\end{minipage}\n\n\\bigskip\n" +
              "\\marginpar{New text 2025/01/04}" + kProse + kProse + "\n\n";
  source += "\\end{document}\n";
  return {tex_pdf(source), {}};
}

// pdfTeX: a LaTeX guide's justified paragraph beside a note of three lines in the margin, the
// last a date; the stretched space after a full stop in its third line lines up with word
// spaces in the two above.
Printed margin_note() {
  std::string source =
      "\\documentclass{ltxguide}\n\\setlength{\\marginparwidth}{50pt}\n\\begin{document}\n\\section{Encodings}\n\\subsection{Default definitions}\n"
      "\\NEWdescription{1997/12/01}\nThe declarations used in encoding definition files define encoding-specific "
      "commands but they do not allow those commands to be used without explicitly changing the encoding.  For some "
      "commands, such as symbols, this is not enough.  For example, the~|OMS| encoding contains the symbol~`\\S', but "
      "we need to be able to use the command~|\\S| whatever the current encoding may be.\n\\end{document}\n";
  return {tex_pdf(source), {}};
}

// pdfTeX: an index in two columns, each entry led by dots to its pages ("12, 40", "7–9").
Printed two_column_index() {
  std::mt19937 random(8);
  const char* terms[] = {"addsec", "areaset", "chapter", "deffootnote", "footref", "ifthispageodd", "KOMAoption",
                         "minisec", "raggedsection", "setkomafont", "typearea", "usekomafont"};
  std::string source = "\\documentclass[10pt]{article}\n\\usepackage{multicol}\n\\pagestyle{empty}\n\\begin{document}\n"
                       "\\begin{multicols}{2}\\noindent\n";
  for (int k = 0; k < 96; ++k) {
    int page = int(random() % 400) + 1;
    std::string pages = std::to_string(page);
    if (k % 3 == 1) pages += ", " + std::to_string(page + 17);
    if (k % 5 == 2) pages += "--" + std::to_string(page + 3);
    source += "\\textbackslash " + std::string(terms[k % 12]) + std::to_string(k / 12) + "\\dotfill " + pages + "\\\\\n";
  }
  source += "\\end{multicols}\n\\end{document}\n";
  return {tex_pdf(source), {}};
}

// pdfTeX: two tables of the same columns on pages one after the other, the first closed by its
// caption: the second, without a heading, is a table of its own.
Printed tables_on_two_pages() {
  CsvRows first = {{"Command", "Slot", "Glyph"}}, second = {{"Command", "Slot", "Glyph"}};
  for (int k = 0; k < 30; ++k) first.push_back({"cmdA" + std::to_string(k), std::to_string(k), "a" + std::to_string(k)});
  for (int k = 0; k < 30; ++k) second.push_back({"cmdB" + std::to_string(k), std::to_string(100 + k), "b" + std::to_string(k)});
  std::string source = "\\documentclass[10pt]{article}\n\\pagestyle{plain}\n\\begin{document}\n"
                       "\\begin{center}\\begin{tabular}{lrl}\n" + tex_rows(first, 0) + "\\end{tabular}\n\n"
                       "Table 1: The first slots\\end{center}\n\\newpage\n\\begin{center}\\begin{tabular}{lrl}\n" +
                       tex_rows(second, 1) + "\\end{tabular}\\end{center}\n\\end{document}\n";
  return {tex_pdf(source), {first, {}}};  // the second scored only as a table of its own
}

struct Case {
  const char* name;
  Printed (*make)();
  double share = 0.99;  // of the cells right at least; all where a fault would cost only a few
};

Printed calc_wrapped() {
  Sheet sheet = statement(60, false, 3);
  return {calc_pdf(sheet), {calc_csv(sheet)}};
}
Printed calc_brought_forward() {
  Sheet sheet = statement(80, true, 4);
  return {calc_pdf(sheet), {from_row(calc_csv(sheet), 1)}};
}
// Calc's own default: a wrapped cell's further lines stand above the row's other cells.
Printed calc_bottom_aligned() {
  Sheet sheet = statement(40, false, 11);
  sheet.top = false;
  return {calc_pdf(sheet), {calc_csv(sheet)}};
}
Printed calc_german() {
  Sheet sheet = german(75);
  return {calc_pdf(sheet), {calc_csv(sheet)}};
}
Printed calc_german_balance() {
  Sheet sheet = german(60, true);
  return {calc_pdf(sheet), {calc_csv(sheet)}};
}

// Calc: descriptions wrapped over five to eight lines, set at the top or the bottom of their rows;
// rows of six words, three of them a date, a type and a description set close, one with the
// amount paid in close to the balance.
Printed calc_long_wrap(bool top) {
  Sheet sheet = statement(30, false, 41);
  sheet.top = top;
  for (size_t row : {4, 12, 20, 30}) {  // the last row's too
    std::string longer = "LONG NARRATIVE";
    for (size_t k = 0; k < 4 + row / 8; ++k) longer += " WORDS AND MORE";
    sheet.rows[row][0] = text(std::to_string(10 + row) + "/01/2026");
    sheet.rows[row][2] = text(longer);
    if (row == 12)
      sheet.rows[row][1] = text("BGC"), sheet.rows[row][3] = text(""), sheet.rows[row][4] = money(386),
      sheet.rows[row][5] = money(-21592.65);
  }
  return {calc_pdf(sheet), {calc_csv(sheet)}};
}
Printed calc_long_wrap_top() { return calc_long_wrap(true); }
Printed calc_long_wrap_bottom() { return calc_long_wrap(false); }

// Calc: one payee on most lines, in a wide column, so that a word space inside it lines up on a
// page ("CARD PAYMENT TO TESCO STORES | R41"); the heading on every page.
Printed calc_same_payee() {
  Sheet sheet = statement(140, false, 5);
  const SheetColumn amounts{"#,##0.00", "en-GB", 1.8};
  sheet.columns = {{"", "", 2.2}, {"", "", 1.4}, {"", "", 7.8, true}, amounts, amounts, amounts};
  std::mt19937 random(321);
  const char* payees[] = {"CARD PAYMENT TO TESCO STORES", "CARD PAYMENT TO TESCO STORES", "CARD PAYMENT TO TESCO STORES",
                          "DIRECT DEBIT GRIDLINE ENERGY", "SALARY NORTHWIND LTD", "CASH MACHINE KINGS ROAD"};
  const char* refs[] = {"", "", "", " R41", " R41 R41"};
  for (size_t row = 1; row < sheet.rows.size(); ++row)
    sheet.rows[row][2] = text(std::string(payees[random() % 6]) + refs[random() % 5]);
  return {calc_pdf(sheet), {calc_csv(sheet)}};
}

// Calc, cells set at the top: a title above the heading, and descriptions wrapped over three
// lines, the last row of a page among them.
Printed calc_day_book() {
  std::mt19937 random(31);
  const char* details[] = {"Invoice 2291 consultancy for March including travel and subsistence", "Postage",
                           "Annual licence renewal for the accounts package, five users", "Coffee",
                           "Repair of the front gate lock"};
  const char* suppliers[] = {"Harrow & Sons", "Office Direct", "K. Wills", "Brightside Ltd"};
  Sheet sheet;
  sheet.name = "Purchases";
  sheet.borders = false;
  sheet.top = true;
  sheet.heading_rows = 1;
  sheet.heading_from = 2;
  const SheetColumn amounts{"#,##0.00", "en-GB", 2.2};
  sheet.columns = {{"", "", 2.2}, {"", "", 3.0}, {"", "", 4.5, true}, amounts, amounts};
  sheet.rows.push_back({text("Purchase day book, year to 31 March 2026"), text(""), text(""), text(""), text("")});
  sheet.rows.push_back({text(""), text(""), text(""), text(""), text("")});
  sheet.rows.push_back({text("Date"), text("Supplier"), text("Details"), text("Net"), text("VAT")});
  for (int i = 0; i < 180; ++i) {
    double net = double(random() % 90000) / 100 + 1;
    sheet.rows.push_back({text(std::to_string(i % 28 + 1) + (i < 90 ? " Feb" : " Mar")), text(suppliers[random() % 4]),
                          text(details[random() % 5]), money(net), money(net * 0.2)});
  }
  return {calc_pdf(sheet), {from_row(calc_csv(sheet), 2)}};
}

// LuaLaTeX: a longtable with a paragraph column, a wrapped cell ending a page.
Printed longtable_notes() {
  const char* species[] = {"Curlew", "Lapwing", "Redshank", "Snipe"};
  const char* habitats[] = {"wet meadow", "arable", "salt marsh", "reed bed"};
  const char* notes[] = {"seen mostly in the early morning near the old sluice", "pairs",
                         "feeding on the mud at low tide with gulls", "flushed"};
  CsvRows rows = {{"Species", "Habitat", "Notes", "Count"}};
  for (int k = 0; k < 90; ++k)
    rows.push_back({species[k % 4], habitats[(k / 4) % 4], notes[(k * 3) % 4], std::to_string(k % 13 + 1)});
  std::string source = "\\documentclass[10pt]{article}\n\\usepackage{booktabs,longtable}\n\\begin{document}\n" + prose(1) +
                       "\\begin{longtable}{llp{5cm}r}\\toprule\n" + heading_row(rows) + "\\midrule\\endhead\n\\bottomrule\\endfoot\n" +
                       tex_rows(rows, 1) + "\\end{longtable}\n" + prose(1) + "\\end{document}\n";
  return {tex_pdf(source, "lualatex"), {rows}};
}

// The rooms and works of a quotation, cells over one to three lines.
CsvRows quotation() {
  const char* rooms[] = {"Kitchen", "Bathroom", "Hall and landing", "Front bedroom", "Garage"};
  const char* works[] = {"Strip and replaster two walls, new sockets", "Tile", "Paint ceilings, walls and woodwork in two coats",
                         "Sand and seal floor", "New door"};
  CsvRows rows = {{"Room", "Works", "Days", "Price"}};
  for (int k = 0; k < 25; ++k)
    rows.push_back({rooms[k % 5], works[(k * 2) % 5], std::to_string(k % 4 + 1), std::to_string(200 + k * 45) + ".00"});
  return rows;
}

std::string quotation_html(const CsvRows& rows, int border) {
  std::string html = "<html><body><p>Quotation for works at 3 Elm Row.</p><table border=\"" + std::to_string(border) +
                     "\" cellpadding=\"4\" width=\"60%\">\n";
  for (const auto& row : rows) {
    html += "<tr>";
    for (size_t c = 0; c < row.size(); ++c) html += std::string(c >= 2 ? "<td align=\"right\">" : "<td>") + row[c] + "</td>";
    html += "</tr>\n";
  }
  return html + "</table><p>Prices include materials.</p></body></html>";
}

// Writer without borders: a quotation standing close between two sentences as wide as it.
Printed writer_between_sentences() {
  const CsvRows rows = {{"Item", "Qty", "Unit price", "Total"}, {"Shelf", "8", "16.52", "132.16"},
                        {"Hinges", "3", "170.42", "511.26"},     {"Wood stain", "2", "161.35", "322.70"},
                        {"Delivery", "1", "76.98", "76.98"},     {"Fitting", "4", "9.32", "37.28"},
                        {"Disposal", "8", "7.41", "59.28"}};
  const std::string tight = "<p style=\"margin-top:0;margin-bottom:0\">";
  std::string html = "<html><body>" + tight + "<b>Quotation</b></p>" + tight +
                     "Prepared for the Harrowgate Community Hall, following our visit in March of this year.</p>"
                     "<table border=\"0\" cellpadding=\"1\" cellspacing=\"0\" width=\"100%\">\n";
  for (size_t r = 0; r < rows.size(); ++r) {
    html += "<tr>";
    for (size_t c = 0; c < rows[r].size(); ++c)
      html += std::string(r == 0 ? "<td width=\"25%\"><b>" : c > 0 ? "<td align=\"right\">" : "<td>") + rows[r][c] +
              (r == 0 ? "</b></td>" : "</td>");
    html += "</tr>\n";
  }
  html += "</table>" + tight + "The prices above include the materials listed and are valid for thirty days from the date of "
          "this quotation, and they cover delivery to the hall.</p></body></html>";
  return {writer_pdf(html), {rows}};
}

// Writer without borders, narrow equal columns: a member's date of joining wraps ("1 January" over
// "2001"), the rest standing under the row with no other figure beside it.
Printed writer_dates_wrapped() {
  const char* firsts[] = {"Bilal", "Cora", "Jonas", "Elin", "Hugo", "Ann"};
  const char* lasts[] = {"Dunmore", "Castell", "Brennan", "Hollis", "Gill"};
  const char* towns[] = {"Milton Keynes", "Bury St Edmunds", "Ely", "Newcastle upon Tyne"};
  const char* months[] = {"January", "March", "June", "October"};
  const char* fees[] = {"7.50", "12.00", "24.00"};
  CsvRows rows = {{"No.", "Member", "Town", "Joined", "Fee"}};
  for (int k = 0; k < 60; ++k)
    rows.push_back({std::to_string(k + 1), std::string(firsts[k % 6]) + " " + lasts[k % 5], towns[k % 4],
                    std::to_string(k % 27 + 1) + " " + months[k % 4] + " " + std::to_string(2001 + k % 20), fees[k % 3]});
  std::string html = "<html><body><p>Members at 1 April 2026</p><table border=\"0\" cellpadding=\"1\" width=\"60%\">\n";
  for (const auto& row : rows) {
    html += "<tr>";
    for (size_t c = 0; c < row.size(); ++c)
      html += std::string(c == 0 || c == 4 ? "<td width=\"20%\" valign=\"top\" align=\"right\">" : "<td width=\"20%\" valign=\"top\">") + row[c] + "</td>";
    html += "</tr>\n";
  }
  return {writer_pdf(html + "</table></body></html>"), {rows}};
}

// Writer without borders: cells set in the middle of their rows, lines above and below the key line.
Printed writer_middle_set() {
  CsvRows rows = quotation();
  rows.resize(16);  // one page
  return {writer_pdf(quotation_html(rows, 0)), {rows}};
}

// Writer, ruled, cells over two lines: the page break cuts a row in two.
Printed writer_row_over_pages() {
  CsvRows rows = quotation();
  return {writer_pdf(quotation_html(rows, 1)), {rows}};
}

// Writer without borders, cells over two lines: the page break cuts a row in two, the rest of
// its cell standing alone at the top of the next page.
Printed writer_unruled_over_pages() {
  CsvRows rows = quotation();
  return {writer_pdf(quotation_html(rows, 0)), {rows}};
}

// Calc, cells at the bottom of their rows over several pages, the heading on the first only: a
// page can start with the first lines of a wrapped cell, above its row's key line.
Printed calc_bottom_over_pages() {
  Sheet sheet = statement(130, false, 23);
  sheet.top = false;
  sheet.heading_rows = 0;
  return {calc_pdf(sheet), {calc_csv(sheet)}};
}

// Writer without borders: a table ends a page, the next starts with a title in the same type
// and a paragraph, which carry nothing on.
Printed writer_title_after_break() {
  CsvRows rows = quotation();
  rows.resize(16);
  std::string html = quotation_html(rows, 0) + "<p style=\"page-break-before: always\">Materials</p><p>" + kProse + "</p>";
  return {writer_pdf(html), {rows}};
}

class PrintedTables : public testing::TestWithParam<Case> {};

TEST_P(PrintedTables, EachPrintedTableOnceWithItsCellsUnderTheirHeadings) {
  Printed printed = GetParam().make();
  Score s = score(printed);
  EXPECT_EQ(s.tables, printed.tables.size());
  EXPECT_GE(double(s.right), GetParam().share * double(s.cells))
      << s.right << " of " << s.cells << " cells right; first wrong: " << s.first_wrong;
}

// The tables with rows on one page (from 1): each one's columns, then those rows.
using PageView = std::vector<CsvRows>;

PageView on_page(const Record& results, int page) {
  PageView view;
  for (const Record& table : results) {
    CsvRows found(1);
    const Record& columns = table["template"]["rows"]["columns"];
    for (const Record& column : columns) found[0].push_back(column["label"]);
    for (const Record& row : table["rows"]) {
      if (row["page"] != page) continue;
      found.emplace_back();
      for (size_t j = 1; j <= columns.size(); ++j) found.back().push_back(row["cells"]["c" + std::to_string(j)]);
    }
    if (found.size() > 1) view.push_back(std::move(found));
  }
  return view;
}

PageView on_page(const std::vector<extract::FoundTable>& tables, int page) {
  return on_page(extract::table_results(tables), page);
}

// Reading is a cache: a page's tables are the same whatever was read before it, in any order.
TEST_P(PrintedTables, EachPageTheSameWhateverWasReadBefore) {
  Printed printed = GetParam().make();
  std::unique_ptr<Bridge> whole = opened(printed.pdf);
  Record all = tables_of(*whole);
  int pages = whole->tab().model->page_count();
  std::vector<bool> tabular;
  for (int k = 0; k < pages; ++k)
    tabular.push_back(ai::looks_tabular(page_plain_text(whole->tab().model->page(k).get())));
  auto same = [&](Bridge& bridge, int k, const char* order) {
    PageView found = on_page(extract::finder_tables(bridge, {k}), k + 1);
    EXPECT_EQ(found, tabular[size_t(k)] ? on_page(all, k + 1) : PageView()) << "page " << k + 1 << ", " << order;
  };
  for (int k = 0; k < pages; ++k) same(*whole, k, "after reading all");
  std::unique_ptr<Bridge> forwards = opened(printed.pdf), backwards = opened(printed.pdf);
  for (int k = 0; k < pages; ++k) same(*forwards, k, "forwards");
  for (int k = pages - 1; k >= 0; --k) same(*backwards, k, "backwards");
  for (int k = 0; k < pages; ++k) same(*opened(printed.pdf), k, "alone");
  // and reading all after one page gives the whole answer
  std::unique_ptr<Bridge> last = opened(printed.pdf);
  extract::finder_tables(*last, {pages - 1});
  EXPECT_EQ(tables_of(*last), all);
  EXPECT_EQ(extract::first_tabular_tables(*backwards, size_t(pages)).tables.size(),
            extract::first_tabular_tables(*opened(printed.pdf), size_t(pages)).tables.size());
}

INSTANTIATE_TEST_SUITE_P(Producers, PrintedTables,
                         testing::Values(Case{"calc_wrapped", calc_wrapped}, Case{"calc_brought_forward", calc_brought_forward},
                                         Case{"calc_german", calc_german},
                                         Case{"calc_german_balance", calc_german_balance},
                                         Case{"calc_day_book", calc_day_book, 1.0}, Case{"longtable_notes", longtable_notes, 1.0},
                                         Case{"writer_row_over_pages", writer_row_over_pages},
                                         Case{"writer_middle_set", writer_middle_set},
                                         Case{"writer_dates_wrapped", writer_dates_wrapped},
                                         Case{"writer_between_sentences", writer_between_sentences, 1.0},
                                         Case{"writer_unruled_over_pages", writer_unruled_over_pages, 1.0},
                                         Case{"calc_bottom_over_pages", calc_bottom_over_pages, 1.0},
                                         Case{"writer_title_after_break", writer_title_after_break, 1.0}, Case{"writer_signed", writer_signed},
                                         Case{"writer_two", writer_two}, Case{"writer_same_fee", writer_same_fee},
                                         Case{"writer_list_over_pages", writer_list_over_pages}, Case{"two_column_paper", two_column_paper},
                                         Case{"longtable_towns", longtable_towns},
                                         Case{"report_without_tables", report_without_tables},
                                         Case{"report_with_tables", report_with_tables}, Case{"calc_one_line", calc_one_line},
                                         Case{"calc_heading_once", calc_heading_once},
                                         Case{"calc_rare_column", calc_rare_column},
                                         Case{"longtable_heading_once", longtable_heading_once},
                                         Case{"latex_frame_wrapped", latex_frame_wrapped},
                                         Case{"calc_bottom_aligned", calc_bottom_aligned},
                                         Case{"calc_long_wrap_top", calc_long_wrap_top, 1.0},
                                         Case{"calc_long_wrap_bottom", calc_long_wrap_bottom, 1.0},
                                         Case{"calc_same_payee", calc_same_payee, 1.0},
                                         Case{"writer_close_heading", writer_close_heading},
                                         Case{"justified_prose", justified_prose},
                                         Case{"margin_note", margin_note},
                                         Case{"two_column_index", two_column_index},
                                         Case{"tables_on_two_pages", tables_on_two_pages}),
                         [](const auto& info) { return std::string(info.param.name); });



}  // namespace
}  // namespace oz::test

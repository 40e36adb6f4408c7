/*
 * Builds the label and value rows that describe the open document, and words the sizes and dates
 * in them. document_details gathers facts from the current tab, the model's metadata and the file
 * on disk, and passes raw numbers and date strings through the small formatters. Missing metadata
 * and unreadable dates come back as an empty string, and the rows for optional metadata are left
 * out on that basis. Rows appear in the order they are pushed.
 */
#include "shell/docs/document_details.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "base/text.h"
#include "document/mupdf/mu_context.h"
#include "document/model/pdf_model.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_calls.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// Sides are in points, 72 to the inch, shorter side first; `inches` picks the unit used in the
// text.
struct Paper {
  const char* name;
  double short_side, long_side;
  bool inches;
};
constexpr Paper PAPER[] = {{"A3", 842, 1191, false},    {"A4", 595, 842, false},    {"A5", 420, 595, false},
                           {"Letter", 612, 792, true}, {"Legal", 612, 1008, true}, {"Tabloid", 792, 1224, true}};
constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* TIMES = " \xC3\x97 ";  // the multiplication sign with a space on each side

// 595 points give 595 / 72 * 25.4 = 209.9, shown as 210.
std::string whole_mm(double points) { return std::to_string(long(std::nearbyint(points / 72 * 25.4))); }

std::string inches(double points) {
  char text[32];
  // %.4g drops trailing zeros, so 612 points give 8.5 and 792 give 11.
  std::snprintf(text, sizeof text, "%.4g", points / 72);
  return text;
}

std::string metadata(const PdfModel& model, const char* key) {
  fz_document* doc = &model.doc()->super;
  // With no buffer the call only reports the space the value needs; a key that isn't found gives a
  // negative number, which ends as an empty string.
  int size = mu_call([&](fz_context* ctx) noexcept { return fz_lookup_metadata(ctx, doc, key, nullptr, 0); });
  if (size <= 0) return "";
  std::string value(size_t(size) + 1, '\0');
  mu_try([&](fz_context* ctx) noexcept { fz_lookup_metadata(ctx, doc, key, value.data(), size + 1); });
  // The buffer is larger than the text, so the string is cut at its first NUL; otherwise padding
  // bytes would end up in the row and defeat the empty checks.
  value.resize(std::strlen(value.c_str()));
  return value;
}

bool digits(const std::string& s, size_t at, size_t n) {
  // A string that is too short counts as having no digits there, which is how pdf_date notices the
  // end of the date.
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// `month` must already be 1 to 12, because it indexes the table.
int days_in(int month, int year) {
  static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : DAYS[month - 1];
}

std::string page_size_text(const PdfModel& model) {
  if (model.page_count() == 0) return "";
  auto first = model.shown_size(0);
  bool differ = false;
  for (int i = 1; i < model.page_count() && !differ; ++i) {
    auto s = model.shown_size(i);
    // Sizes are compared in whole points, so 595.2 and 595.28 count as equal. The loop ends at the
    // first page that differs.
    differ = std::nearbyint(s.w) != std::nearbyint(first.w) || std::nearbyint(s.h) != std::nearbyint(first.h);
  }
  return paper_name(first.w, first.h) + (differ ? " (some pages differ)" : "");
}

}  // namespace

std::string paper_name(double width, double height) {
  double short_side = std::min(width, height), long_side = std::max(width, height);
  for (const Paper& p : PAPER) {
    // Each side may be up to 3 points off the table. The text still gives the page's own measure:
    // 597 by 842 points is named A4 but reads 211 × 297 mm.
    if (std::abs(p.short_side - short_side) > 3 || std::abs(p.long_side - long_side) > 3) continue;
    std::string name = std::string(p.name) + (width > height ? " landscape" : "");
    if (p.inches) return name + " (" + inches(width) + TIMES + inches(height) + " in)";
    return name + " (" + whole_mm(width) + TIMES + whole_mm(height) + " mm)";
  }
  return whole_mm(width) + TIMES + whole_mm(height) + " mm";
}

std::string pdf_date(const std::string& text) {
  size_t at = text.rfind("D:", 0) == 0 ? 2 : 0;
  if (!digits(text, at, 4)) return "";
  int parts[5] = {std::stoi(text.substr(at, 4)), 1, 1, 0, 0};
  at += 4;
  bool has_hour = false;
  // Reads month, day, hour and minute in pairs and stops at the first pair that isn't two digits;
  // parts not reached keep their defaults. "D:20231105" leaves the loop after the day, so has_hour
  // stays false and no time is shown. Seconds and the time zone are not read.
  for (int i = 1; i < 5 && digits(text, at, 2); ++i, at += 2) {
    parts[i] = std::stoi(text.substr(at, 2));
    has_hour = has_hour || i == 3;
  }
  auto [year, month, day, hour, minute] = std::tuple(parts[0], parts[1], parts[2], parts[3], parts[4]);
  // The month is tested before days_in is called, so a month of 0 or 13 never reaches its table.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in(month, year) || hour > 23 || minute > 59)
    return "";
  std::string out = std::to_string(day) + " " + MONTHS[month - 1] + " " + std::to_string(year);
  if (has_hour) {
    char clock[32];
    std::snprintf(clock, sizeof clock, "%02d:%02d", hour, minute);
    out += std::string(", ") + clock;
  }
  return out;
}

std::string file_size(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double n = double(bytes);
  const char* unit = "GB";
  // Divides until the number is below 1024 or the units run out, so larger files stay in GB. 1536
  // bytes become 1.5 KB; 2097152 pass through 2048 KB to 2.0 MB, and the ".0" is then cut.
  for (const char* u : {"KB", "MB", "GB"}) {
    n /= 1024;
    unit = u;
    if (n < 1024) break;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", n);
  std::string number = text;
  if (number.size() > 2 && number.compare(number.size() - 2, 2, ".0") == 0) number.resize(number.size() - 2);
  return number + " " + unit;
}

Record document_details(Bridge& bridge) {
  PdfModel& model = bridge.need_doc();
  const Tab& tab = bridge.tab();
  Record rows = Record::array();
  auto row = [&](const std::string& label, const std::string& value) {
    rows.push_back(Record{{"label", label}, {"value", value}});
  };
  // The source comes first because a converted document's model lies at the path of its PDF copy,
  // not of the file the user opened.
  std::optional<fs::path> named = tab.source ? tab.source : model.path();
  row("File name", named ? named->filename().string() : "");
  if (!tab.converted.is_null() && tab.source) row("Opened as", "A PDF copy of " + tab.source->filename().string());
  for (auto [label, key] : {std::pair{"Title", "info:Title"}, {"Author", "info:Author"}, {"Subject", "info:Subject"},
                            {"Keywords", "info:Keywords"}})
    if (std::string v = trimmed(metadata(model, key)); !v.empty()) row(label, v);
  row("Pages", std::to_string(model.page_count()));
  row("Page size", page_size_text(model));
  // The error code overloads keep a file that vanishes or can't be read from failing the whole
  // table; only its size row is missing.
  std::error_code ec;
  if (auto file = on_disk(tab); file && fs::is_regular_file(*file, ec)) {
    auto size = fs::file_size(*file, ec);
    if (!ec) row("File size", file_size(size));
  }
  for (auto [label, key] : {std::pair{"Created", "info:CreationDate"}, {"Modified", "info:ModDate"}})
    if (std::string v = pdf_date(metadata(model, key)); !v.empty()) row(label, v);
  if (std::string v = trimmed(metadata(model, "info:Creator")); !v.empty()) row("Made with", v);
  if (std::string v = trimmed(metadata(model, "info:Producer")); !v.empty()) row("PDF made by", v);
  if (std::string format = metadata(model, "format"); !format.empty())
    row("PDF version", format.rfind("PDF ", 0) == 0 ? format.substr(4) : format);
  std::string encryption = metadata(model, "encryption");
  // A password kept in the tab takes precedence; encryption without one means the file opened
  // freely but still carries restrictions.
  row("Password", tab.password                                 ? "Yes - needs a password to open"
                  : !encryption.empty() && encryption != "None" ? "Has restrictions"
                                                                : "No");
  int signatures = model.signature_count();
  row("Digitally signed", signatures == 0 ? "No"
                          : "Yes (" + std::to_string(signatures) + (signatures == 1 ? " signature)" : " signatures)"));
  if (model.has_forms()) row("Form", "Has boxes to fill in");
  if (named) row("Folder", named->parent_path().string());
  return rows;
}

}  // namespace oz

/*
 * Picks the paper for scanned pages from the locale and works out where a picture lies on it.
 * default_paper hands the first locale variable with a value to paper_for_locale, which cuts the
 * name down to its country and looks that up; whatever isn't listed gets A4. place_picture is
 * separate arithmetic in points, 72 to the inch.
 */
#include "scan/tray/paper.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace oz::scan {

namespace {

constexpr std::array<std::string_view, 15> LETTER_CODES = {"US", "CA", "MX", "CR", "PR", "DO", "CL", "PA",
                                                           "CO", "GT", "VE", "PH", "HN", "NI", "SV"};
constexpr std::array<std::string_view, 12> LETTER_NAMES = {
    "united states", "canada", "mexico", "costa rica", "puerto rico", "dominican republic",
    "chile", "panama", "colombia", "guatemala", "venezuela", "philippines"};

template <class List>
bool listed(const List& list, const std::string& word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

std::string cased(std::string_view text, int (*change)(int)) {
  std::string out(text);
  // The character functions are undefined for negative values, which a plain char can hold for
  // non-ASCII bytes.
  for (char& c : out) c = char(change((unsigned char)c));
  return out;
}

}  // namespace

std::string paper_for_locale(std::string_view name) {
  name = name.substr(0, name.find('@'));  // "de_DE@euro"
  std::string_view country = name;
  // "en_US.UTF-8" becomes "US.UTF-8" here and "US" below. A name without an underscore, such as
  // "C", is looked up whole.
  if (size_t under = name.rfind('_'); under != std::string_view::npos) country = name.substr(under + 1);
  country = country.substr(0, country.find('.'));
  bool letter = listed(LETTER_CODES, cased(country, ::toupper)) || listed(LETTER_NAMES, cased(country, ::tolower));
  return letter ? "letter" : "a4";
}

std::string default_paper() {
  for (const char* variable : {"LC_ALL", "LC_PAPER", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return paper_for_locale(value);
  }
  return "a4";
}

PagePlace place_picture(int px_w, int px_h, const std::string& paper, bool cleaned) {
  if (paper == "image") {
    // 1000 pixels at 200 per inch make 360 points.
    double w = px_w * 72.0 / PICTURE_PPI, h = px_h * 72.0 / PICTURE_PPI;
    return {w, h, 0, 0, w, h};
  }
  PaperSize size = paper == "letter" ? LETTER : A4;
  double page_w = size.w, page_h = size.h;
  if (px_w > px_h) std::swap(page_w, page_h);
  double margin = cleaned ? PAGE_MARGIN / 2 : PAGE_MARGIN;
  // The tighter side decides, so the whole picture fits undistorted. Both pixel sizes must be
  // above zero.
  double scale = std::min((page_w - 2 * margin) / px_w, (page_h - 2 * margin) / px_h);
  double w = px_w * scale, h = px_h * scale;
  return {page_w, page_h, (page_w - w) / 2, (page_h - h) / 2, w, h};
}

}  // namespace oz::scan

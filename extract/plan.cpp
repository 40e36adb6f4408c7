/*
 * Cuts a document's pages into parts, orders the parts into waves and works out what sending them
 * would take. The parts from plan_parts hold page indices, not text, so waves can pass them on as
 * they are, while estimate needs the same texts and pictures again to measure them. The limits on
 * a part depend on the template and come from extract_section or all_section.
 */
#include "extract/plan.h"

#include <algorithm>

#include "base/text.h"
#include "extract/code_points.h"
#include "extract/template_kind.h"
#include "extract/templates.h"

namespace oz::extract {

namespace {


// The is_all test comes first, so such a template gets the all_section limit even if it also has
// rows.
size_t most_pages(const Record& t) {
  if (is_all(t)) return all_section()["pages_per_part"].get<size_t>();
  if (has_rows(t)) return extract_section()["pages_per_part"].get<size_t>();
  return 12;
}

// An empty text counts as blank too.
bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; });
}

}  // namespace

// Fills one part at a time and closes it when the next page would break a limit. With a budget of
// 10000, three picture pages count 9000 and a fourth would make 12000, so it opens a new part.
std::vector<ai::Unit> plan_parts(const std::vector<std::string>& texts, const std::set<int>& pictures,
                                 const Record& template_) {
  const size_t most = most_pages(template_), budget = extract_section()["chars_per_part"].get<size_t>();
  std::vector<ai::Unit> parts;
  ai::Unit current;
  size_t size = 0;
  for (int p = 0; p < int(texts.size()); ++p) {
    bool picture = pictures.count(p) > 0;
    if (!picture && blank(texts[size_t(p)])) continue;
    size_t page = picture ? PICTURE_PAGE_SIZE : code_points(texts[size_t(p)]);
    // The empty test lets a page larger than the whole budget through as a part of its own; a page
    // is never split.
    if (!current.empty() && (current.size() >= most || size + page > budget)) {
      parts.push_back(std::move(current));
      current = {};
      size = 0;
    }
    current.push_back(p);
    size += page;
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

std::vector<ai::JobWave> waves(const std::vector<ai::Unit>& parts, bool everything) {
  if (parts.empty()) return {};
  if (!everything || parts.size() == 1) return {{parts, std::nullopt}};
  // The later wave's known tables are fixed when it starts, from the first part's answer.
  return {{{parts.front()}, std::nullopt}, {{parts.begin() + 1, parts.end()}, std::nullopt, true}};
}

Record estimate(const std::vector<ai::Unit>& parts, const std::vector<std::string>& texts, const std::set<int>& pictures,
                bool sees_pictures, const Record& template_, const std::optional<Record>& prices, double gbp_per_usd) {
  size_t chars = 0, picture_count = 0, pages = 0;
  double tokens_out = 0;
  const double answer_tokens = extract_section()["answer_tokens"].get<double>();
  const bool per_page = is_all(template_) || has_rows(template_);
  for (const ai::Unit& part : parts) {
    pages += part.size();
    for (int p : part) {
      if (pictures.count(p)) ++picture_count;
      else chars += code_points(texts[size_t(p)]);
    }
    // With a per-page template a part of 3 pages is put at 250 + 3600 = 3850 tokens, or at
    // answer_tokens when that is less.
    tokens_out += std::min(answer_tokens, 250.0 + (per_page ? 1200.0 * double(part.size()) : 0.0));
  }
  double tokens_in = double(chars) / 3.5 + 900.0 * double(parts.size()) +
                     (sees_pictures ? 1600.0 : 700.0) * double(picture_count);
  Record out = {{"parts", parts.size()}, {"chars", chars}, {"pictures", sees_pictures ? picture_count : 0},
                {"read_here", sees_pictures ? 0 : picture_count}, {"pages", pages}};
  // Prices are per million tokens. Without a numeric "in" price there is no gbp at all, while a
  // missing "out" price counts as 0.
  if (prices && prices->is_object() && prices->contains("in") && (*prices)["in"].is_number()) {
    double out_price = prices->contains("out") && (*prices)["out"].is_number() ? (*prices)["out"].get<double>() : 0.0;
    double dollars = (tokens_in * (*prices)["in"].get<double>() + tokens_out * out_price) / 1000000.0;
    out["gbp"] = round_to(dollars * gbp_per_usd, 2);
  }
  return out;
}

}  // namespace oz::extract

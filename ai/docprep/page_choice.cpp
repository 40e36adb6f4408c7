#include "ai/docprep/page_choice.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "ai/utf8.h"
#include "base/text.h"
#include "document/text/unicode_text.h"

namespace oz::ai {

namespace {

bool spreads_evenly(std::string_view mode, std::string_view query) {
  return mode == "summary" || mode == "todo" || mode == "dates" || mode == "card" || is_blank_utf8(query);
}

bool starts_token(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'£' || c == U'$' || c == U'€'; }
bool continues_token(char32_t c) { return starts_token(c) || c == U'\'' || c == U'.' || c == U',' || c == U'-'; }

// Word counts of a text: lower-cased tokens longer than 2 characters, stop words left out.
std::map<std::u32string, int> token_counts(std::string_view text, const std::set<std::string>& stop_words) {
  std::map<std::u32string, int> counts;
  std::u32string all = utf8_to_u32(lower_utf8(text));
  size_t i = 0;
  while (i < all.size()) {
    if (!starts_token(all[i])) {
      ++i;
      continue;
    }
    size_t start = i++;
    while (i < all.size() && continues_token(all[i])) ++i;
    std::u32string token = all.substr(start, i - start);
    if (token.size() > 2 && !stop_words.count(u32_to_utf8(token))) ++counts[token];
  }
  return counts;
}

// Pages from the highest score down (ties: the higher index first), while the score is positive.
std::vector<std::pair<double, int>> ranked_pages(const std::vector<std::string>& texts, std::string_view query,
                                                 const std::set<std::string>& stop_words) {
  auto wanted = token_counts(query, stop_words);
  std::vector<std::map<std::u32string, int>> pages;
  for (const auto& text : texts) pages.push_back(token_counts(text, stop_words));
  double n = double(texts.size());
  std::vector<std::pair<double, int>> scores(texts.size());
  for (size_t p = 0; p < pages.size(); ++p) scores[p] = {0.0, int(p)};
  for (const auto& [word, ignored] : wanted) {
    int df = 0;
    for (const auto& page : pages) df += page.count(word) ? 1 : 0;
    if (df == 0) continue;
    double idf = std::log(1 + n / df);
    for (size_t p = 0; p < pages.size(); ++p) {
      auto hit = pages[p].find(word);
      if (hit != pages[p].end()) scores[p].first += (1 + std::log(double(hit->second))) * idf;
    }
  }
  std::sort(scores.begin(), scores.end(), [](auto a, auto b) { return a.first != b.first ? a.first > b.first : a.second > b.second; });
  while (!scores.empty() && scores.back().first <= 0) scores.pop_back();
  return scores;
}

std::vector<int> spread_offers(const std::vector<size_t>& lengths, int budget) {
  long n = long(lengths.size());
  long total = long(std::accumulate(lengths.begin(), lengths.end(), size_t(0)));
  long per_page = total / std::max(1L, n);
  long fitting = budget / std::max(1L, per_page);
  long step = std::max(1L, n / std::max(1L, fitting));
  std::vector<int> offers;
  for (long i = 1; i < n; i += step) offers.push_back(int(i));
  return offers;
}

}  // namespace

std::string page_ranges(const std::vector<int>& pages) {
  std::string out;
  for (size_t i = 0; i < pages.size();) {
    size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(pages[i] + 1);
    if (j > i) out += "-" + std::to_string(pages[j] + 1);
    i = j + 1;
  }
  return out;
}

std::string document_block(const std::vector<std::string>& texts, const std::vector<int>& pages,
                           std::string_view name) {
  std::string safe_name(name);
  std::replace(safe_name.begin(), safe_name.end(), '"', '\'');  // keeps the attribute whole
  std::string out = "<document name=\"" + safe_name + "\" pages=\"" + std::to_string(texts.size()) + "\">";
  for (int page : pages) {
    out += "\n<page number=\"" + std::to_string(page + 1) + "\">\n";
    out += u32_to_utf8(oz::trim(utf8_to_u32(texts.at(size_t(page)))));
    out += "\n</page>";
  }
  return out + "\n</document>";
}

PagePick pick_pages(const std::vector<std::string>& texts, std::string_view query, std::string_view mode,
                    int budget, const std::set<std::string>& stop_words) {
  std::vector<size_t> lengths;
  for (const auto& text : texts) lengths.push_back(utf8_length(text));
  PagePick pick;
  if (std::accumulate(lengths.begin(), lengths.end(), size_t(0)) <= size_t(std::max(budget, 0))) {
    for (size_t i = 0; i < texts.size(); ++i)
      if (!is_blank_utf8(texts[i])) pick.pages.push_back(int(i));
    return pick;
  }
  pick.partial = true;
  std::vector<bool> taken(texts.size(), false);
  size_t used = 0;
  std::optional<int> best;  // the first page offered that holds text, for when none fits
  auto offer = [&](int i) {
    if (i < 0 || size_t(i) >= texts.size() || taken[size_t(i)] || lengths[size_t(i)] == 0) return;
    if (!best) best = i;
    if (used + lengths[size_t(i)] > size_t(budget)) return;
    taken[size_t(i)] = true;
    used += lengths[size_t(i)];
  };
  if (spreads_evenly(mode, query)) {
    offer(0);
    for (int i : spread_offers(lengths, budget)) offer(i);
  } else {
    auto ranked = ranked_pages(texts, query, stop_words);
    if (!ranked.empty() && lengths[size_t(ranked.front().second)] > 0) best = ranked.front().second;
    offer(0);
    for (auto [score, i] : ranked) {
      offer(i);
      offer(i + 1);
    }
  }
  for (size_t i = 0; i < texts.size(); ++i)
    if (taken[i]) pick.pages.push_back(int(i));
  if (pick.pages.empty() && best) {
    pick.pages.push_back(*best);
    pick.clipped = best;
  }
  return pick;
}

}  // namespace oz::ai

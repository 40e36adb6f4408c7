/*
 * Turns the first readings into answers in page order, compares them with the tables found on the
 * same pages, and has only the pages of seemingly missed lines read again. second_look hands back
 * a closure that shares ownership of the check, while final_check makes a like comparison on the
 * finished results and stores the lines in the first of them. Both stop early when there are no
 * pages to compare or the tables can't be had.
 */
#include "extract/second_look.h"

#include "extract/answers_all.h"
#include "extract/missed.h"

namespace oz::extract {

namespace {

std::vector<Record> in_order(const FirstReadings& first) {
  std::vector<Record> out;
  for (const auto& [pages, answer] : first) out.push_back(answer);
  return out;
}

}  // namespace

std::vector<int> pages_read(const FirstReadings& first, const std::set<int>& pictures) {
  std::set<int> pages;
  for (const auto& [unit, answer] : first)
    for (int p : unit)
      if (!pictures.count(p)) pages.insert(p);
  return {pages.begin(), pages.end()};
}

SecondLook second_look(std::shared_ptr<const MissedCheck> check) {
  return [check](const FirstReadings& first, const Reread& reread) {
    LookedAgain out{in_order(first)};
    std::vector<int> read = pages_read(first, check->pictures);
    if (read.empty()) return out;
    std::optional<std::vector<FoundTable>> tables = check->tables(read);
    if (!tables) {
      // The first answers still go back unchanged; the doubt only tells that nothing was compared.
      out.doubts.push_back(DOCUMENT_CHANGED);
      return out;
    }
    std::vector<int> pages = second_look_pages(missed(expand_all(merge_all(out.answers)), *tables, check->texts, read, check->figures.get()), read);
    if (pages.empty()) return out;
    std::optional<std::map<int, Record>> again = reread(pages);
    if (!again) return out;
    out.answers = splice({first.begin(), first.end()}, *again, check->texts, check->figures.get());
    return out;
  };
}

bool final_check(std::vector<ExtractResult>& results, const MissedCheck& check, const std::vector<int>& read) {
  if (results.empty() || read.empty()) return true;
  std::optional<std::vector<FoundTable>> tables = check.tables(read);
  if (!tables) return false;
  Record lines = missed(results, *tables, check.texts, read, check.figures.get());
  // Both comparisons read results, so the lines are moved into its first entry only after the last
  // of them.
  for (const Record& line : not_printed(results, check.texts, read, check.figures.get())) lines.push_back(line);
  results.front().missed = std::move(lines);
  return true;
}

}  // namespace oz::extract

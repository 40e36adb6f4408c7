// Figures an AI run left out or that its pages don't print, and the rereading of flagged pages.
// Figures are sizes in hundredths, signs dropped.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/record.h"
#include "extract/extract_result.h"
#include "extract/found_tables.h"

namespace oz::extract {

// The figures printed on a page (1,234, 12.50, (4), £12; not years or page numbers), repeats kept.
std::vector<int64_t> page_figures(std::string_view text);

// What each page prints, worked out once per page for a whole job (the second look and the
// final check read the same pages). Pages are 0-based indexes into the job's texts.
class JobFigures {
 public:
  const std::vector<int64_t>& page_figures(const std::vector<std::string>& texts, int page);
  // Every run of digits as printed (comma groups and the European groupings), as sizes.
  const std::set<int64_t>& printed(const std::vector<std::string>& texts, int page);

 private:
  std::mutex lock_;
  std::map<int, std::vector<int64_t>> figures_;
  std::map<int, std::set<int64_t>> printed_;
};

// texts: every page's text by 0-based page; read: the 0-based pages read as text, ascending.
// Warn lines for tables and pages whose figures are mostly absent from the results, by page.
// figures: the job's, or none for figures of this call alone.
Record missed(const std::vector<ExtractResult>& results, const std::vector<FoundTable>& tables,
              const std::vector<std::string>& texts, const std::vector<int>& read, JobFigures* figures = nullptr);

// Warn lines for result figures printed neither on their page nor next to it.
Record not_printed(const std::vector<ExtractResult>& results, const std::vector<std::string>& texts,
                   const std::vector<int>& read, JobFigures* figures = nullptr);

// The 0-based pages the missed lines ask to read again, ascending, at most the section's limit.
std::vector<int> second_look_pages(const Record& lines, const std::vector<int>& read);

// How many of the page's figures a normalised everything-in-it answer holds on that page (from 1).
int covered(const Record& answer, std::string_view text, int page);
int covered(const Record& answer, const std::vector<int64_t>& page_figures, int page);

// The first readings (0-based pages, normalised answer) in page order, with each rereading (by
// 0-based page) put in where it holds more of its page's figures.
std::vector<Record> splice(const std::vector<std::pair<std::vector<int>, Record>>& first,
                           const std::map<int, Record>& again, const std::vector<std::string>& texts,
                           JobFigures* figures = nullptr);

}  // namespace oz::extract

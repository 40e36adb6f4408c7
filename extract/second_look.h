// The second look at pages an everything-in-it job seems to have missed, and the final check
// for missed figures, on the job's own copy of the pages it sent.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/record.h"
#include "extract/extract_result.h"
#include "extract/found_tables.h"
#include "extract/missed.h"

namespace oz::extract {

inline constexpr const char* DOCUMENT_CHANGED =
    "The document changed while it was read - the check for missed figures was skipped.";

struct MissedCheck {
  std::vector<std::string> texts;  // every page's text as sent, by 0-based page
  std::set<int> pictures;          // 0-based picture pages
  // The found tables over those 0-based pages; none when the document no longer has the texts.
  std::function<std::optional<std::vector<FoundTable>>(const std::vector<int>& pages)> tables;
  // What the pages print, shared by the second look and the final check.
  std::shared_ptr<JobFigures> figures = std::make_shared<JobFigures>();
};

// The first readings by their 0-based pages.
using FirstReadings = std::map<std::vector<int>, Record>;
// Rereads the 0-based pages one by one: their answers by page, or none when that failed.
using Reread = std::function<std::optional<std::map<int, Record>>(const std::vector<int>& pages)>;

struct LookedAgain {
  std::vector<Record> answers;     // in page order
  Record doubts = Record::array();
};
using SecondLook = std::function<LookedAgain(const FirstReadings& first, const Reread& reread)>;

// The pages of the parts answered, less the picture pages, ascending.
std::vector<int> pages_read(const FirstReadings& first, const std::set<int>& pictures);

// Rereads the pages of missed lines and splices in the rereadings that hold more.
SecondLook second_look(std::shared_ptr<const MissedCheck> check);

// Fills the first result's missed; false when the document changed and nothing was compared.
bool final_check(std::vector<ExtractResult>& results, const MissedCheck& check, const std::vector<int>& read);

}  // namespace oz::extract

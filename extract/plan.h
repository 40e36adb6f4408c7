// How a document is cut into parts for an AI job, the waves they run in, and what a job would
// send and cost.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ai/jobs/job_runner.h"
#include "base/record.h"

namespace oz::extract {

inline constexpr int PICTURE_PAGE_SIZE = 3000;  // what a picture page counts towards a part

// Every page with text and every picture page in exactly one part (0-based, in page order).
std::vector<ai::Unit> plan_parts(const std::vector<std::string>& texts, const std::set<int>& pictures,
                                 const Record& template_);

// Everything in it with several parts: the first part alone, then the others.
std::vector<ai::JobWave> waves(const std::vector<ai::Unit>& parts, bool everything);

// {parts, chars, pictures, read_here, pages} and gbp when the prices have an "in" price.
Record estimate(const std::vector<ai::Unit>& parts, const std::vector<std::string>& texts, const std::set<int>& pictures,
                bool sees_pictures, const Record& template_, const std::optional<Record>& prices, double gbp_per_usd);

}  // namespace oz::extract

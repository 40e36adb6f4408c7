/*
 * Turns raw segments into edges, each direction on its own: nearby positions are snapped to one
 * value, pieces on the same line are merged, and what is still short is then dropped.
 */
#include "document/tables/edges.h"

#include <algorithm>

namespace oz::tables {

namespace {

// Groups lines whose positions lie within kSnap of the group's first and gives them the
// group's mean position.
void snap(std::vector<Segment>& lines) {
  std::sort(lines.begin(), lines.end(), [](const Segment& a, const Segment& b) { return a.at < b.at; });
  size_t first = 0;
  while (first < lines.size()) {
    // Measured from the group's first line, so 10, 11.5 and 13 become 10.75, 10.75 and 13.
    size_t end = first;
    double sum = 0;
    while (end < lines.size() && lines[end].at - lines[first].at <= kSnap) sum += lines[end++].at;
    double mean = sum / double(end - first);
    for (size_t k = first; k < end; ++k) lines[k].at = mean;
    first = end;
  }
}

}  // namespace

std::vector<Segment> tidy(std::vector<Segment> lines) {
  snap(lines);
  // Group members now share an identical double, so comparing `at` exactly works.
  std::sort(lines.begin(), lines.end(),
            [](const Segment& a, const Segment& b) { return a.at < b.at || (a.at == b.at && a.from < b.from); });
  std::vector<Segment> joined;
  for (const Segment& line : lines) {
    if (!joined.empty() && joined.back().at == line.at && line.from <= joined.back().to + kJoin)
      joined.back().to = std::max(joined.back().to, line.to);
    else
      joined.push_back(line);
  }
  // Comes after joining, so 2-point dashes with 1-point gaps survive as one rule.
  std::erase_if(joined, [](const Segment& s) { return s.to - s.from < kMinEdge; });
  return joined;
}

Edges tidy(PageSegments segments) {
  return {tidy(std::move(segments.horizontal)), tidy(std::move(segments.vertical))};
}

}  // namespace oz::tables

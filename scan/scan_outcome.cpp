/*
 * Turns a finished job's counts into the one sentence the person reads: nothing written, stopped
 * early, every page done, or some pages missing with the reason in brackets.
 */
#include "scan/scan_outcome.h"

#include <cctype>

namespace oz::scanwords {

namespace {

std::string capitalised(std::string text) {
  if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

// An empty list would give "pages " with nothing after it, so outcome_sentence tests for that
// before it asks.
std::string page_list(const std::vector<int>& pages) {
  std::string list;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i) list += i + 1 == pages.size() ? " and " : ", ";
    list += std::to_string(pages[i]);
  }
  return (pages.size() == 1 ? "page " : "pages ") + list;
}

std::string outcome_sentence(int written, int read, int total, bool stopped, int failed,
                             const std::vector<int>& unreadable) {
  std::string cannot = unreadable.empty() ? "" : page_list(unreadable) + " couldn't be read";
  if (written == 0) {
    if (stopped) return "Stopped - nothing was changed.";
    if (!cannot.empty()) return capitalised(cannot) + ", so nothing was changed.";
    if (read == 0 && failed == 0) return "No words were found in the scan, so nothing was changed.";
    return "The words couldn't be added, so nothing was changed.";
  }
  std::string pages = written == 1 ? "1 page" : std::to_string(written) + " pages";
  std::string done = "The words on " + pages + " can now be selected, copied, highlighted and found. Save to keep them.";
  if (stopped) return "Stopped. " + done;
  if (written >= total) return done;
  // With total 5, written 3 and unreadable {4}, missing is 5 - 3 - 1 = 1 and the note reads "1 had
  // no words that could be read; page 4 couldn't be read".
  int missing = total - written - int(unreadable.size());
  std::string without = missing > 0 ? std::to_string(missing) + " had no words that could be read" : "";
  std::string note = without.empty() ? capitalised(cannot) : cannot.empty() ? without : without + "; " + cannot;
  return done + " (" + note + ".)";
}

}  // namespace oz::scanwords

#include "scan/scan_outcome.h"

namespace oz::scanwords {

std::string outcome_sentence(int written, int read, int total, bool stopped, int failed) {
  if (written == 0) {
    if (stopped) return "Stopped - nothing was changed.";
    if (read == 0 && failed == 0) return "No words were found in the scan, so nothing was changed.";
    return "The words couldn't be added, so nothing was changed.";
  }
  std::string pages = written == 1 ? "1 page" : std::to_string(written) + " pages";
  std::string done = "The words on " + pages + " can now be selected, copied, highlighted and found. Save to keep them.";
  if (stopped) return "Stopped. " + done;
  if (written < total) return done + " (" + std::to_string(total - written) + " had no words that could be read.)";
  return done;
}

}  // namespace oz::scanwords

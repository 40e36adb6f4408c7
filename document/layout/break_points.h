// Break points (U+200B) where a line may break but MuPDF's layout would not break it: it
// breaks only at spaces, cuts what is wider than its frame, and leaves out the rest of a
// Thai line. The layout writer leaves U+200B out of the page.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <unicode/utypes.h>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace oz::layout {

class BreakPoints {
 public:
  // `columns`: how many narrow letters surely fit across the frame (wide ones count two).
  explicit BreakPoints(size_t columns);
  ~BreakPoints();

  // The text with U+200B at ICU's line breaks where it holds a letter of a script written
  // without spaces (Thai, Lao, Khmer, Myanmar) or a run wider than the frame, and every 30
  // letters inside a run that is still wider. Other text comes back as it was.
  std::string operator()(std::string_view text);

 private:
  bool needs_points(std::string_view text) const;

  size_t columns_;
  std::unique_ptr<icu::BreakIterator> lines_;
};

}  // namespace oz::layout

// Office through COM exists on Windows only: here every kind is missing, each call answers
// which Office program isn't installed, and nothing is written.
#include "tools/convert/msoffice.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Returns the text of the OfficeError the call throws, or "" if it throws nothing, which matches
// none of the expected sentences. Any other exception passes through and fails the test.
std::string sentence_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const OfficeError& e) {
    return e.what();
  }
  return "";
}

TEST(MsOffice, NothingIsAvailableAndEachCallNamesTheMissingProgram) {
  test::TempDir dir("msoffice");
  fs::path out = dir / "out";
  struct Case {
    std::string file;
    std::optional<std::string> kind;
    std::string sentence;
  } cases[] = {
      {"letter.docx", "word", "Microsoft Word isn't installed."},
      {"Old.RTF", "word", "Microsoft Word isn't installed."},
      {"prices.csv", "excel", "Microsoft Excel isn't installed."},
      {"deck.pptx", "powerpoint", "Microsoft PowerPoint isn't installed."},
      {"notes.txt", std::nullopt, "Microsoft Office isn't installed."},
  };
  for (const auto& c : cases) {
    // "Old.RTF" shows that the case of the ending doesn't matter; an ending no program claims
    // gives no kind at all.
    EXPECT_EQ(msoffice::kind_of(c.file), c.kind) << c.file;
    if (c.kind) {
      EXPECT_FALSE(msoffice::available(*c.kind)) << c.file;
    }
    // None of these files is ever written, so the missing program must be reported ahead of the
    // missing input.
    EXPECT_EQ(sentence_of([&] { msoffice::to_pdf(dir / c.file, out); }), c.sentence) << c.file;
  }
  EXPECT_FALSE(msoffice::any_available());
  EXPECT_EQ(sentence_of([&] { msoffice::pdf_to_docx(dir / "scan.pdf", out); }), "Microsoft Word isn't installed.");
  // Not even the output folder may be left behind by the refused calls.
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace oz

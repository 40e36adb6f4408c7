// Words blacked out on the pages also leave the other places the file keeps them as text
// (document info and XML metadata, bookmarks, notes, form values), however they are stored;
// the names links find their places by stay.
#include <gtest/gtest.h>

#include "base/files.h"
#include "tests/editing/producer_pdfs.h"
#include "tests/editing/edit_fixture.h"
#include "tests/support/stored_texts.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// hyperref writing every string as UTF-16, as it does for documents in other languages.
fs::path report_pdf() {
  // The name sits in the body of both pages, a form value, a note's title and contents, and the
  // author, title and keywords; the first heading is also a bookmark. The \pdfannot and
  // \pdfoutline strings bypass hyperref's encoding, so the file holds both plain and UTF-16 text.
  // An empty path comes back when pdfTeX is missing.
  return pdftex_page(
      "blackout_elsewhere",
      "\\section{Region 3 overview}\nPrepared by Jonathan Q. Whitfield for the board. See \\hyperlink{two}{part two}.\\\\[6pt]\n"
      "\\begin{Form}\\TextField[name=owner,width=6cm,value={Jonathan Q. Whitfield}]{Owner:}\\end{Form}\\\\[6pt]\n"
      "\\pdfannot width 20pt height 20pt depth 0pt {/Subtype /Text /T (Jonathan Q. Whitfield) /Contents (Ask Jonathan Q. "
      "Whitfield)}\n\\newpage\n"
      "\\section{Second part}\\hypertarget{two}{}\nWritten by Jonathan Q. Whitfield in May.\n"
      "\\pdfoutline goto name{two} {Region 3 overview}\\pdfoutline goto name{two} {Second part}",
      "\\usepackage[pdfencoding=unicode]{hyperref}\n"
      "\\hypersetup{pdfauthor={Jonathan Q. Whitfield},pdftitle={Figures for Jonathan Q. Whitfield},"
      "pdfkeywords={Whitfield, Jonathan Q.; WHITFIELD JONATHAN Q.; Whitfield, Jonathan; budget}}\n");
}

// Overlapping finds count too, since the search goes on one character after the last hit.
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct BlackOutElsewhere : EditCalls {
  // The display rectangle over these words, met one after another on the page.
  Record words(int page, const std::vector<std::string>& wanted) {
    // Slides a window over the page's word list and takes the first run that equals wanted, which
    // must hold at least one word. A layout word is x0, y0, x1, y1, text, so the answer joins the
    // first word's top left to the last word's bottom right; that covers the run only while it
    // stays on one line.
    Record layout = call("page_layout", Record::array({page}));
    const Record& all = layout["words"];
    // Written as a sum because all.size() - wanted.size() would wrap round when the page has fewer
    // words than wanted.
    for (size_t i = 0; i + wanted.size() <= all.size(); ++i) {
      bool match = true;
      for (size_t k = 0; k < wanted.size() && match; ++k) match = all[i + k][4].get<std::string>() == wanted[k];
      if (!match) continue;
      const Record& first = all[i];
      const Record& last = all[i + wanted.size() - 1];
      return Record::array({first[0], first[1], last[2], last[3]});
    }
    // The failure doesn't stop the test, so a well-formed dummy rectangle goes back.
    ADD_FAILURE() << "no " << wanted.front() << " on page " << page << ": " << all.dump();
    return Record::array({0, 0, 1, 1});
  }
  Record black_out(int page, const Record& rect) {
    // The text flag marks the rectangle as a selection of words, not a free area.
    return call("annotate",
                Record::array({page, "redact", Record{{"rects", Record::array({rect})}, {"text", true}}, Record::object()}));
  }
  std::string stored(const fs::path& file) {
    // qpdf first unpacks the streams and object streams, where strings would otherwise be out of
    // reach of a search. Text looked for in the result must go through packed() as well.
    return packed_stored_texts(checker_output({"qpdf", "--qdf", "--object-streams=disable", file.string(), "-"}));
  }
};

TEST_F(BlackOutElsewhere, TheNameAndTheHeadingLeaveInfoMetadataBookmarksNotesAndValues) {
  fs::path source = report_pdf();
  if (source.empty()) GTEST_SKIP() << "no pdfTeX";
  // Without this the zero counts at the end could pass on a file that never held the name.
  ASSERT_GE(count_of(stored(source), packed("Jonathan Q. Whitfield")), 5u);
  open(read_file(source), "Report.pdf");
  for (auto [page, name] : {std::pair{0, std::vector<std::string>{"Jonathan", "Q.", "Whitfield"}},
                            std::pair{1, std::vector<std::string>{"Jonathan", "Q.", "Whitfield"}}}) {
    Record done = black_out(page, words(page, name));
    EXPECT_EQ(done["status"], "Removed for good - the hidden text is gone from the file, not just covered.") << done.dump();
  }
  EXPECT_FALSE(black_out(0, words(0, {"Region", "3", "overview"})).contains("error"));

  fs::path saved = save_copy();
  std::string after = stored(saved);
  EXPECT_EQ(count_of(after, packed("Jonathan Q. Whitfield")), 0u);
  EXPECT_EQ(count_of(after, packed("Region 3 overview")), 0u);
  std::string info = checker_output({"pdfinfo", saved.string()});
  EXPECT_EQ(info.find("Whitfield"), std::string::npos) << info;
  EXPECT_NE(info.find("Figures for"), std::string::npos) << info;
  EXPECT_NE(info.find("budget"), std::string::npos) << "the name also leaves in its surname-first orders, with or without the middle initial\n" << info;
  std::string outline = checker_output({"mutool", "show", saved.string(), "outline"});
  EXPECT_NE(outline.find("Second part"), std::string::npos) << outline;
  // The link to the second part still finds it, and the box keeps its name.
  std::string qdf = checker_output({"qpdf", "--qdf", "--object-streams=disable", saved.string(), "-"});
  EXPECT_NE(qdf.find("(two)"), std::string::npos);
  // The form box's name owner as UTF-16: feff is the byte order mark, then come two bytes a
  // letter, from 006f for o to 0072 for r.
  EXPECT_NE(qdf.find("/T <feff006f0077006e00650072>"), std::string::npos);
  std::string text = checker_output({"pdftotext", saved.string(), "-"});
  EXPECT_NE(text.find("Prepared by"), std::string::npos) << text;
  EXPECT_NE(text.find("Second part"), std::string::npos) << text;
}

// Footers numbered with a reference: the page labels hyperref writes hold it as their prefix,
// in either numbering.
TEST_F(BlackOutElsewhere, AFooterBlackedOutOnEveryPageLeavesThePageLabels) {
  fs::path source = pdftex_page(
      "blackout_labels",
      "\\pagestyle{plain}\\renewcommand\\thepage{PZ876543B-\\arabic{page}}\nFirst.\\newpage Second.\\newpage\n"
      "\\renewcommand\\thepage{QX5512-\\roman{page}}Third.",
      "\\usepackage{hyperref}\n");
  if (source.empty()) GTEST_SKIP() << "no pdfTeX";
  ASSERT_NE(stored(source).find(packed("QX5512")), std::string::npos);
  open(read_file(source), "Labelled.pdf");
  // A page label stores its prefix apart from the number: PZ876543B- for the first two pages,
  // QX5512- for the third, whose counter is 3 and so reads iii. The prefix is shorter than a whole
  // footer such as PZ876543B-1, so a search for the full blacked-out text alone would not find it.
  for (auto [page, footer] : {std::pair{0, "PZ876543B-1"}, std::pair{1, "PZ876543B-2"}, std::pair{2, "QX5512-iii"}}) {
    Record done = black_out(page, words(page, {footer}));
    EXPECT_EQ(done["status"], "Removed for good - the hidden text is gone from the file, not just covered.") << done.dump();
  }
  fs::path saved = save_copy();
  std::string after = stored(saved);
  EXPECT_EQ(after.find(packed("PZ876543B")), std::string::npos);
  EXPECT_EQ(after.find(packed("QX5512")), std::string::npos);
  std::string text = checker_output({"pdftotext", saved.string(), "-"});
  EXPECT_NE(text.find("Third."), std::string::npos) << text;
}

}  // namespace
}  // namespace oz::test

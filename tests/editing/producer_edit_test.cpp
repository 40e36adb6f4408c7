// Fixing a word and retyping a paragraph in PDFs made by real producers, read back by
// Poppler and MuPDF and compared by rendering: what another reader sees must be what the
// status says was done, and nothing outside the edited line or paragraph may change.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "document/model/pdf_model.h"
#include "document/text/page_text.h"
#include "document/text/text_edit.h"
#include "document/text/unicode_text.h"
#include "editing/edit_coords.h"
#include "tests/editing/edit_fixture.h"
#include "tests/editing/producer_pdfs.h"
#include "tests/support/line_words.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

std::string collapsed(const std::string& text) {
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

size_t count_of(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}


struct Poppler {
  std::string text, warnings;
};

Poppler poppler_text(const fs::path& pdf) {
  ProgramResult r = run_program({"/usr/bin/pdftotext", "-enc", "UTF-8", pdf.string(), "-"}, 60);
  return {collapsed(r.out), r.err};
}

// MuPDF's own reading of the first page, lines joined by spaces.
std::string mupdf_text(const fs::path& pdf) {
  PdfModel model(pdf);
  std::string out;
  for (const TextBlock& b : read_page_text(model.page(0).get()).blocks)
    for (const TextLine& l : b.lines) {
      for (const TextSpan& s : l.spans) out += s.text;
      out += "\n";
    }
  return out;
}

std::optional<Word> find_word(const fs::path& pdf, const std::string& text) {
  PdfModel model(pdf);
  for (const Word& w : page_words(read_page_text(model.page(0).get())))
    if (w.text == text || w.text == text + "." || w.text == text + "," || w.text == text + ";") return w;
  return std::nullopt;
}

// Pixels (at 2x) that differ between the two first pages outside the box (page space).
int changed_outside(const fs::path& before, const fs::path& after, Rect box) {
  constexpr double kZoom = 2;
  PixmapPtr a = PdfModel(before).render(0, kZoom), b = PdfModel(after).render(0, kZoom);
  fz_context* ctx = mu_ctx();
  int w = fz_pixmap_width(ctx, a.get()), h = fz_pixmap_height(ctx, a.get()), n = fz_pixmap_components(ctx, a.get());
  EXPECT_EQ(w, fz_pixmap_width(ctx, b.get()));
  EXPECT_EQ(h, fz_pixmap_height(ctx, b.get()));
  int stride = fz_pixmap_stride(ctx, a.get()), changed = 0;
  const unsigned char *pa = fz_pixmap_samples(ctx, a.get()), *pb = fz_pixmap_samples(ctx, b.get());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double px = x / kZoom, py = y / kZoom;
      if (px >= box.x0 && px <= box.x1 && py >= box.y0 && py <= box.y1) continue;
      for (int c = 0; c < n; ++c)
        if (std::abs(int(pa[y * stride + x * n + c]) - int(pb[y * stride + x * n + c])) > 24) {
          ++changed;
          break;
        }
    }
  return changed;
}

Rect grown(Rect r, double dx, double dy) { return {r.x0 - dx, r.y0 - dy, r.x1 + dx, r.y1 + dy}; }

class ProducerEdit : public EditCalls {
 public:
  // Opens a copy of the producer's PDF; false (test skipped) when the producer is missing.
  bool open_fixture(Producer p) {
    fs::path made = producer_pdf(p);
    if (made.empty()) return false;
    original = dir / "original.pdf";
    fs::copy_file(made, original, fs::copy_options::overwrite_existing);
    Record opened = call("open_file", Record::array({original.string()}));
    EXPECT_FALSE(opened.contains("error")) << opened.dump();
    return true;
  }

  // What every reader must agree on after the edit: the old word gone once, the new words
  // with their neighbours, no font warnings, no replacement characters.
  void expect_read_back(const fs::path& saved, const std::string& old_word, const std::string& new_phrase) {
    Poppler before = poppler_text(original), after = poppler_text(saved);
    EXPECT_EQ(count_of(after.text, old_word) + 1, count_of(before.text, old_word)) << after.text;
    EXPECT_NE(after.text.find(new_phrase), std::string::npos) << "pdftotext reads:\n" << after.text;
    EXPECT_EQ(after.warnings, before.warnings) << "Poppler warns";
    ProgramResult check = run_program({"/usr/bin/qpdf", "--check", saved.string()}, 60);
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    std::string mupdf = mupdf_text(saved);
    EXPECT_EQ(mupdf.find("\xEF\xBF\xBD"), std::string::npos) << mupdf;
    EXPECT_NE(collapsed(mupdf).find(new_phrase), std::string::npos) << "MuPDF reads:\n" << mupdf;
  }

  fs::path original;
};

struct FixCase {
  Producer producer;
  std::string word;     // the word to reverse
  std::string phrase;   // the words around it, as they read before
};

TEST_F(ProducerEdit, FixingAWordReadsBackRightEverywhere) {
  const FixCase cases[] = {
      {Producer::pdftex_cm, "brown", "The quick brown fox jumps"},
      {Producer::pdftex_cm, "glue", "words by glue and never"},  // the line with the LaTeX logo
      {Producer::pdftex_times, "brown", "The quick brown fox jumps"},
      {Producer::ghostscript, "brown", "The quick brown fox jumps"},
      {Producer::libreoffice, "brown", "The quick brown fox jumps"},
      {Producer::libreoffice, "sans", "in a sans face stand"},
  };
  for (const FixCase& c : cases) {
    SCOPED_TRACE(std::string(producer_name(c.producer)) + ": " + c.word);
    if (!open_fixture(c.producer)) GTEST_SKIP() << producer_name(c.producer) << " is not installed";
    std::optional<Word> word = find_word(original, c.word);
    ASSERT_TRUE(word);
    Point at{(word->rect.x0 + word->rect.x1) / 2, (word->rect.y0 + word->rect.y1) / 2};
    Record info = call("text_info", Record::array({0, at.x, at.y}));
    ASSERT_TRUE(info.contains("span")) << info.dump();
    std::string line = info["span"]["text"].get<std::string>();
    std::string fixed = std::regex_replace(line, std::regex("\\b" + c.word + "\\b"), reversed(c.word));
    Record done = call("fix_text", Record::array({0, at.x, at.y, fixed}));
    ASSERT_FALSE(done.contains("error")) << done.dump();
    EXPECT_EQ(done["status"].get<std::string>().rfind("Line replaced using original font (", 0), 0u) << done.dump();

    fs::path saved = save_copy("fixed.pdf");
    std::string phrase = std::regex_replace(c.phrase, std::regex("\\b" + c.word + "\\b"), reversed(c.word));
    expect_read_back(saved, c.word, phrase);
    Rect span = rect_of(info["span"]["bbox"]);
    EXPECT_EQ(changed_outside(original, saved, grown(span, 2, 1)), 0);

    // The fixed line reads as words again, so a second fix finds it and its own font.
    Record again = call("text_info", Record::array({0, at.x, at.y}));
    EXPECT_EQ(again["span"]["text"], fixed) << again.dump();
    Record back = call("fix_text", Record::array({0, at.x, at.y, line}));
    EXPECT_EQ(back.value("status", "").rfind("Line replaced using original font (", 0), 0u) << back.dump();
    EXPECT_NE(poppler_text(save_copy("back.pdf")).text.find(c.phrase), std::string::npos);
    call("close_document");
  }
}

TEST_F(ProducerEdit, RetypingAParagraphReadsBackRightEverywhere) {
  for (Producer p : {Producer::pdftex_cm, Producer::ghostscript, Producer::libreoffice}) {
    SCOPED_TRACE(producer_name(p));
    if (!open_fixture(p)) GTEST_SKIP() << producer_name(p) << " is not installed";
    std::optional<Word> word = find_word(original, "straight");
    ASSERT_TRUE(word);
    Point at{(word->rect.x0 + word->rect.x1) / 2, (word->rect.y0 + word->rect.y1) / 2};
    Record info = call("text_info", Record::array({0, at.x, at.y}));
    EXPECT_EQ(info["font"]["fallback"], "'Times New Roman', Times, serif") << "a serif face";
    Record block = info["block"];
    ASSERT_TRUE(block.is_object());
    EXPECT_EQ(block["align_name"], "justified") << block.dump();
    double size = block["size"].get<double>();
    std::string text = std::regex_replace(block["text"].get<std::string>(), std::regex("straight"), "thgiarts");
    Record done = call("edit_paragraph", Record::array({0, at.x, at.y, text, size}));
    ASSERT_FALSE(done.contains("error")) << done.dump();
    std::string status = done["status"].get<std::string>();
    EXPECT_EQ(status.rfind("Paragraph replaced using original font (", 0), 0u) << status;
    EXPECT_EQ(status.find("shrunk"), std::string::npos) << status;

    fs::path saved = save_copy("retyped.pdf");
    expect_read_back(saved, "straight", "edges stand thgiarts, and the gaps");
    std::optional<Word> first_before = find_word(original, "Every"), first_after = find_word(saved, "Every");
    ASSERT_TRUE(first_before && first_after);
    EXPECT_NEAR(first_after->rect.x0, first_before->rect.x0, 1) << "the first line keeps its indent";
    Rect box = rect_of(block["bbox"]);
    EXPECT_EQ(changed_outside(original, saved, grown(box, 2, 2)), 0);
    call("close_document");
  }
}

// MuPDF's words of the page, ligatures spelled out, in sorted order.
std::vector<std::string> sorted_words(const fs::path& pdf) {
  PdfModel model(pdf);
  std::vector<std::string> words;
  for (const Word& w : page_words(read_page_text(model.page(0).get()))) words.push_back(normalise_text(w.text));
  std::sort(words.begin(), words.end());
  return words;
}

// The letters of a word (its first occurrence), where they stand and how they are drawn.
std::vector<TextChar> letters_of(const fs::path& pdf, const std::string& word) {
  PdfModel model(pdf);
  for (const TextBlock& b : read_page_text(model.page(0).get()).blocks)
    for (const TextLine& l : b.lines)
      for (const TextSpan& s : l.spans) {
        size_t at = s.text.find(word);
        if (at == std::string::npos) continue;
        std::u32string before = utf8_to_u32(s.text.substr(0, at));
        auto first = s.chars.begin() + long(before.size());
        return {first, first + long(utf8_to_u32(word).size())};
      }
  return {};
}

// Lines as pdfTeX sets them, each fixed once: a span that begins with the gap after a word in
// another font, spans glued to the line in other fonts (quotes, parentheses, typewriter
// words), kerned words beside the fixed one and ligatures read as their letters, a line
// widened and a line turned by 30 degrees. Poppler and MuPDF must read every word as before but the fixed one, and
// words left as they were keep their letters' places (their kerns) and shapes.
TEST_F(ProducerEdit, FixingAWordLeavesItsLineReadingAsBefore) {
  std::string preamble = "\\usepackage{graphicx}\n\\input glyphtounicode\n\\pdfgentounicode=1\n";
  fs::path lines = pdftex_page("pdftex-lines",
                               "\\noindent\\texttt{grfext} provides macros for pictures.\n\n"
                               "\\noindent a filename extension (`\\texttt{pk}', `\\texttt{vf}', etc.) or a number\n\n"
                               "\\noindent The WAVE fields of these files take effect officially.\n\n"
                               "\\noindent\\scalebox{1.6}[1]{Widened words stand here}\n\n"
                               "\\noindent the path \\texttt{TEXFONTS}; suffix `\\texttt{pk}';\n",
                               preamble);
  fs::path turned = pdftex_page("pdftex-turned", "\\noindent\\rotatebox{30}{Turned words rise there}\n", preamble);
  if (lines.empty() || turned.empty()) GTEST_SKIP() << "pdfTeX is not installed";
  struct Case {
    const fs::path& pdf;
    std::string word, kept;  // the word to reverse; a kerned word beside it that must not move
    bool layout = true;      // Poppler's layout reading cuts a slanted line in bits: read it raw
  } cases[] = {{lines, "macros", "pictures"}, {lines, "extension", "number"}, {lines, "these", "WAVE"},
               {lines, "Widened", "stand"},   {lines, "TEXFONTS", "pk"},      {turned, "Turned", "rise", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    original = dir / "original.pdf";
    fs::copy_file(c.pdf, original, fs::copy_options::overwrite_existing);
    ASSERT_FALSE(call("open_file", Record::array({original.string()})).contains("error"));
    std::optional<Word> word = find_word(original, c.word);
    ASSERT_TRUE(word);
    Point at{(word->rect.x0 + word->rect.x1) / 2, (word->rect.y0 + word->rect.y1) / 2};
    Record info = call("text_info", Record::array({0, at.x, at.y}));
    std::string line = info["span"]["text"].get<std::string>();
    std::string fixed = std::regex_replace(line, std::regex("\\b" + c.word + "\\b"), reversed(c.word));
    Record done = call("fix_text", Record::array({0, at.x, at.y, fixed}));
    EXPECT_EQ(done.value("status", "").rfind("Line replaced using original font (", 0), 0u) << done.dump();
    fs::path saved = save_copy("fixed.pdf");

    auto read = [&](const fs::path& pdf) {
      return checker_output({"pdftotext", c.layout ? "-layout" : "-raw", pdf.string(), "-"});
    };
    if (c.layout) {
      EXPECT_EQ(differs_but_for(read(original), read(saved), c.word, reversed(c.word)), "");
    } else {
      EXPECT_NE(read(saved).find(fixed + "\n"), std::string::npos) << read(saved);
    }
    std::vector<std::string> expected = sorted_words(original);
    for (std::string& w : expected)
      if (w.find(c.word) != std::string::npos) w.replace(w.find(c.word), c.word.size(), reversed(c.word));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_words(saved), expected) << "MuPDF's words";

    std::vector<TextChar> kept_before = letters_of(original, c.kept), kept_after = letters_of(saved, c.kept);
    ASSERT_EQ(kept_after.size(), kept_before.size());
    for (size_t k = 0; k < kept_before.size(); ++k) {
      SCOPED_TRACE(c.kept + " letter " + std::to_string(k));
      for (auto corner : {&TextChar::origin}) {
        EXPECT_NEAR((kept_after[k].*corner).x, (kept_before[k].*corner).x, 0.01);
        EXPECT_NEAR((kept_after[k].*corner).y, (kept_before[k].*corner).y, 0.01);
      }
      for (auto corner : {&Quad::ul, &Quad::lr}) {
        EXPECT_NEAR((kept_after[k].quad.*corner).x, (kept_before[k].quad.*corner).x, 0.01);
        EXPECT_NEAR((kept_after[k].quad.*corner).y, (kept_before[k].quad.*corner).y, 0.01);
      }
    }
    call("close_document");
  }
}

// A whole Type 1 program whose encoding lacks Ł and ź: the page's own font object takes them
// through its /Differences, and stays a simple Type 1 font that Poppler reads.
TEST_F(ProducerEdit, NewLettersOfAType1FontGoThroughItsOwnEncoding) {
  const char* type1 = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
  if (!fs::exists(type1)) GTEST_SKIP() << "no Type 1 font installed";
  fs::path content = dir / "page.txt";
  write_bytes(content, std::string("%%MediaBox 0 0 595 842\n%%Font F1 ") + type1 +
                           "\nBT /F1 12 Tf 72 760 Td (Lodz is a city) Tj ET\nBT /F1 12 Tf 72 700 Td (Kept line) Tj ET\n");
  original = dir / "type1.pdf";
  checker_output({"mutool", "create", "-o", original.string(), content.string()});
  ASSERT_FALSE(call("open_file", Record::array({original.string()})).contains("error"));
  Record done = call("fix_text", Record::array({0, 90, 78, "Łódź is a city"}));
  ASSERT_EQ(done.value("status", ""), "Line replaced using original font (NimbusRoman-Regular, embedded).")
      << done.dump();
  fs::path saved = save_copy("fixed.pdf");
  expect_read_back(saved, "Lodz", "Łódź is a city");
  std::string fonts = run_program({"/usr/bin/pdffonts", saved.string()}, 60).out;
  EXPECT_EQ(fonts.find("CID"), std::string::npos) << fonts;
  EXPECT_EQ(changed_outside(original, saved, {60, 60, 300, 90}), 0);
}

}  // namespace
}  // namespace oz::test

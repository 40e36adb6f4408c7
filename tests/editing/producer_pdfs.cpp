/*
 * Makes each fixture PDF by running a real program in a work directory and returning what
 * cached_fixture answers for it. producer_pdf chooses the builder; the Ghostscript one takes the
 * pdfTeX PDF as its input, so without pdfTeX it has nothing to distil. A builder first looks for
 * its program under /usr/bin and answers an empty path when it is absent. A program that fails is
 * recorded as a test failure, yet the path is still handed back.
 */
#include "tests/editing/producer_pdfs.h"

#include <gtest/gtest.h>


#include "base/files.h"
#include "tests/support/fixture_cache.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"

namespace oz::test {

namespace fs = std::filesystem;

// Both texts go unescaped into the LaTeX source and into the XML, so they must hold no character
// special to either, such as &, % or <.
const char* const kProducerLine = "The quick brown fox jumps over the lazy dog near the river bank.";
const char* const kProducerParagraph =
    "Every paragraph of this kind is set in justified lines, so that both of its edges stand "
    "straight, and the gaps between the words stretch a little on every line but the last one, "
    "which ends where its words end and leaves the rest of the line empty for the reader.";

namespace {

// The preamble is joined straight in front of \pagestyle, so it must end with its own line break;
// an empty one leaves pdfTeX with its default fonts. The blank lines in the text are what end a
// paragraph in LaTeX.
std::string latex_source(const std::string& preamble) {
  return std::string("\\documentclass{article}\n") + preamble +
         "\\pagestyle{empty}\n\\begin{document}\n"
         "\\section*{Fonts on a page}\n\\noindent " + kProducerLine + "\n\n" + kProducerParagraph +
         "\n\n\\noindent\\LaTeX{} typesets the gap between words by glue and never by spaces.\n"
         "\\end{document}\n";
}

std::string flat_odt() {
  const char* ns =
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"";
  // The name stands twice, as the style name and as the font family. The family sits in single
  // quotes inside the attribute because the names used here hold spaces.
  std::string face = "<style:font-face style:name=\"%1\" svg:font-family=\"'%1'\"/>";
  auto font_face = [&](const std::string& name) {
    std::string out = face;
    // Each pass replaces the first %1 left and the loop ends when none is found, so a name must
    // not hold %1 itself.
    for (size_t at; (at = out.find("%1")) != std::string::npos;) out.replace(at, 2, name);
    return out;
  };
  // A paragraph gets its face through its style: P1 and P2 name Liberation Serif, P3 names Nimbus
  // Sans. P3 is therefore what brings the second font into the PDF, and P2 alone is justified and
  // indented. A style's font-name must match a face declared above it.
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document ") + ns +
         " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
         "<office:font-face-decls>" + font_face("Liberation Serif") + font_face("Nimbus Sans") +
         "</office:font-face-decls><office:automatic-styles>"
         "<style:style style:name=\"P1\" style:family=\"paragraph\"><style:text-properties "
         "style:font-name=\"Liberation Serif\" fo:font-size=\"12pt\"/></style:style>"
         "<style:style style:name=\"P2\" style:family=\"paragraph\"><style:paragraph-properties "
         "fo:text-align=\"justify\" fo:text-indent=\"0.5in\" fo:margin-top=\"0.2in\"/><style:text-properties "
         "style:font-name=\"Liberation Serif\" fo:font-size=\"12pt\"/></style:style>"
         "<style:style style:name=\"P3\" style:family=\"paragraph\"><style:paragraph-properties "
         "fo:margin-top=\"0.2in\"/><style:text-properties style:font-name=\"Nimbus Sans\" fo:font-size=\"12pt\"/>"
         "</style:style></office:automatic-styles><office:body><office:text>"
         "<text:p text:style-name=\"P1\">" + kProducerLine + "</text:p>"
         "<text:p text:style-name=\"P2\">" + kProducerParagraph + "</text:p>"
         "<text:p text:style-name=\"P3\">Plain words in a sans face stand on this line of text.</text:p>"
         "</office:text></office:body></office:document>";
}

fs::path pdflatex(const std::string& name, const std::string& source) {
  if (!fs::exists("/usr/bin/pdflatex")) return {};
  // The name and the whole source are passed as one string, so an edit to the LaTeX text or
  // another name gives the cache a different string.
  return cached_fixture("pdflatex", name + "\n" + source, ".pdf", [&](const fs::path& work) -> fs::path {
    write_bytes(work / "doc.tex", source);
    // Batch mode keeps pdflatex from stopping at an error to ask for input. It runs inside the
    // work directory because doc.tex is a relative name and doc.pdf is written to the current
    // directory.
    auto result = run_program({"/usr/bin/pdflatex", "-interaction=batchmode", "-no-shell-escape", "doc.tex"}, 120,
                              child_environment(), work);
    EXPECT_EQ(result.exit_code, 0) << result.out;
    return work / "doc.pdf";
  });
}

// The cache is given the bytes of the input PDF, not its path, so a changed pdfTeX PDF is not
// mistaken for the earlier one. An empty path passes straight through as empty.
fs::path distilled(const fs::path& pdf) {
  if (pdf.empty() || !fs::exists("/usr/bin/gs")) return {};
  return cached_fixture("gs", read_file(pdf), ".pdf", [&](const fs::path& work) -> fs::path {
    fs::path out = work / "gs.pdf";
    // With -dNOPAUSE and -dBATCH Ghostscript neither waits for a key between pages nor stays at
    // its prompt after the last one.
    auto result = run_program({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                               "-sOutputFile=" + out.string(), pdf.string()},
                              120);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return out;
  });
}

fs::path libreoffice() {
  if (!fs::exists("/usr/bin/soffice")) return {};
  std::string source = flat_odt();
  return cached_fixture("soffice", source, ".pdf", [&](const fs::path& work) -> fs::path {
    write_bytes(work / "doc.fodt", source);
    OfficeProfile profile;
    auto result = run_program({"/usr/bin/soffice", profile.argument(),
                               "--headless", "--norestore", "--convert-to", "pdf", "--outdir", work.string(),
                               (work / "doc.fodt").string()},
                              180);
    // The check is for the file and not for the exit code, since soffice can end with 0 without
    // having written a PDF.
    EXPECT_TRUE(fs::exists(work / "doc.pdf")) << result.out << result.err;
    return work / "doc.pdf";
  });
}

}  // namespace

// Uses the same article frame as latex_source but none of its fixed text. The name goes into the
// cache string beside the source, so it tells apart pages whose text is the same.
fs::path pdftex_page(const std::string& name, const std::string& body, const std::string& preamble) {
  return pdflatex(name, "\\documentclass{article}\n" + preamble + "\\pagestyle{empty}\n\\begin{document}\n" + body +
                            "\n\\end{document}\n");
}

const char* producer_name(Producer p) {
  // There is no default case, so a compiler can warn when an enumerator is added and not named
  // here. The return after the switch serves only values outside the enum.
  switch (p) {
    case Producer::pdftex_cm: return "pdfTeX Computer Modern";
    case Producer::pdftex_times: return "pdfTeX Times";
    case Producer::ghostscript: return "Ghostscript CFF";
    case Producer::libreoffice: return "LibreOffice TrueType";
  }
  return "";
}

fs::path producer_pdf(Producer p) {
  switch (p) {
    case Producer::pdftex_cm: return pdflatex("pdftex-cm", latex_source(""));
    case Producer::pdftex_times: return pdflatex("pdftex-times", latex_source("\\usepackage{times}\n"));
    // The call back into producer_pdf goes one level deep, as the pdftex_cm case calls no other
    // producer.
    case Producer::ghostscript: return distilled(producer_pdf(Producer::pdftex_cm));
    case Producer::libreoffice: return libreoffice();
  }
  return {};
}

}  // namespace oz::test

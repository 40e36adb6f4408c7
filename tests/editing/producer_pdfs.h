// PDFs made by the producers people use (pdfTeX, LibreOffice, Ghostscript) from sources held
// here, made once per machine (tests/support/fixture_cache.h).
#pragma once

#include <filesystem>
#include <string>

namespace oz::test {

// The lines every producer fixture holds, in this order, each its own paragraph.
extern const char* const kProducerLine;       // one line, to fix a word in
extern const char* const kProducerParagraph;  // several justified lines, the first indented

enum class Producer {
  pdftex_cm,     // Computer Modern Type 1 subsets without a space glyph, the LaTeX logo
  pdftex_times,  // Times (Nimbus) Type 1 subset with its own /Differences
  ghostscript,   // the pdfTeX copy distilled again: CFF (Type 1C) subsets
  libreoffice,   // Liberation Serif as a TrueType subset, Nimbus Sans (CFF) as Type 1
};

const char* producer_name(Producer p);

// The producer's PDF; empty when the producer is not installed here.
std::filesystem::path producer_pdf(Producer p);

// A one-page pdfTeX PDF of the LaTeX body (article class, no page number); empty when
// pdfTeX is not installed here.
std::filesystem::path pdftex_page(const std::string& name, const std::string& body, const std::string& preamble = "");

}  // namespace oz::test

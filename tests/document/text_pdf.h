// One-page PDFs with hand-written content streams, for the text engine's tests.
#pragma once

#include <string>
#include <vector>

namespace oz::test {

struct FixtureFont {
  std::string resource = "";   // e.g. "F1"
  std::string base14 = "";     // "Helvetica", "Times-Bold", ... (or empty)
  std::string file = "";       // a font file embedded as a simple Latin font (or empty)
  std::string bytes = "";      // or a font program in memory
  std::string base_font = "";  // replaces /BaseFont when not empty
  std::string to_unicode = "";  // a ToUnicode CMap for the font, when not empty
};

// The font file cut down to the given letters (a real subset, as PDF producers embed).
std::string subset_font(const std::string& file, const std::u32string& letters);

struct TextPage {
  std::string content;  // the page's content stream, PDF user space
  std::vector<FixtureFont> fonts = {{"F1", "Helvetica", ""}};
  double w = 595, h = 842;
  int rotation = 0;
  // Media box origin, for pages whose user space does not start at 0 0.
  double x0 = 0, y0 = 0;
};

std::string text_pdf(const TextPage& page);

// Font files the setup script installs.
std::string liberation(const std::string& face);  // "Sans-Regular", "Serif-Bold", ...
std::string dejavu(const std::string& face);       // "Sans", "Serif-Bold", ...

}  // namespace oz::test

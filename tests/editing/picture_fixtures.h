// Pictures placed on pages by pdfTeX, from pictures written with libvips.
#pragma once

#include <vips/vips8>

#include <filesystem>
#include <string>

namespace oz::test {

// Red left half, blue right half: shows a left-right mirror.
vips::VImage halves_picture(int w, int h);

// Runs pdfTeX in `dir` (where the pictures lie) over a document body on pages of w x h points;
// answers the PDF's bytes. The preamble loads graphicx and sets no margins.
std::string pdftex_pictures(const std::filesystem::path& dir, const std::string& body, int w = 400, int h = 400);

// The file pdfimages -j writes for the document's first picture on that page (from 1).
std::string pdfimages_first(const std::filesystem::path& pdf, int page, const std::filesystem::path& work);

}  // namespace oz::test

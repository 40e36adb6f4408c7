// Fixtures for the stamp tests: PDFs from Ghostscript and pictures written with libvips.
#pragma once

#include <vips/vips8>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace oz::test {

// A PDF made by Ghostscript with one page of each size (points), each with a line of text.
std::string ghostscript_pdf(const std::vector<std::pair<int, int>>& sizes);

// An 8-bit sRGB picture of one colour.
vips::VImage plain_picture(int w, int h, std::vector<double> colour);
// Grey paper with two dark, thick strokes across it.
vips::VImage photo_of_ink(int w, int h, int paper, int ink);

void write_picture(const vips::VImage& picture, const std::filesystem::path& file);

// The colour of one pixel of a PNG or PPM page picture.
std::vector<double> pixel(const std::filesystem::path& picture, int x, int y);

}  // namespace oz::test

// The sample tour: pages of styled HTML laid out on A4 by MuPDF's story layout.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace oz {

// Each HTML text begins a new page (and runs onto more when it is long); `title` is the PDF's title.
std::string tour_pdf_bytes(const std::vector<std::string>& pages, const std::string& css, const std::string& title);

// The tour from a folder: its .html files in the order of their names, styled by its tour.css.
std::string tour_pdf_from_folder(const std::filesystem::path& folder, const std::string& title);

}  // namespace oz

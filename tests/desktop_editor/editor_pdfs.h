// The editor tests' PDFs, made by the producers people use.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace oz::test {

// pdfTeX pages headed "Page 1", "Page 2", ...; "lantern" stands twice on page 1 and once
// on page 3, each page has lines of its own.
std::filesystem::path pdftex_pages(int pages = 3);

// qpdf's AES-256 copy: user password "u", owner password "o".
std::filesystem::path protected_copy(const std::filesystem::path& pdf, const std::filesystem::path& to);

// qpdf's copy with page 2 turned by 90 degrees.
std::filesystem::path rotated_copy(const std::filesystem::path& pdf, const std::filesystem::path& to);

// pdfinfo's page count and one of its fields ("Title"), -1 and empty when missing.
int pdf_pages(const std::filesystem::path& pdf, const std::string& password = "");
std::string pdfinfo_field(const std::filesystem::path& pdf, const std::string& field);

// The words of a text, in order (runs of letters and digits).
std::vector<std::string> words_of(const std::string& text);

}  // namespace oz::test

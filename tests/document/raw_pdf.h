// PDFs written by hand, object by object, for tests that need structures MuPDF won't make.
#pragma once

#include <string>
#include <vector>

namespace oz::test {

// Objects numbered from 1 in order (the first is the catalog), with a correct xref table.
std::string raw_pdf(const std::vector<std::string>& objects);

// A stream object from its dictionary's entries and its data, the length filled in.
std::string stream(const std::string& dict, const std::string& data);

// A4 pages, one per content stream, drawing with Helvetica as /F1.
std::string helvetica_pages_pdf(const std::vector<std::string>& contents);

}  // namespace oz::test

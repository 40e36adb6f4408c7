// Files of other kinds, made in code, and checks on the PDF copies made of them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace oz::test {

// The copy's words, read by an independent checker (pdftotext).
std::string pdf_words(const std::filesystem::path& pdf);
int pdf_pages(const std::filesystem::path& pdf);
// One word as Poppler places it: its page (from 0), its box in points from the top left,
// and the page's size.
struct PlacedWord {
  std::string text;
  int page;
  double x0, y0, x1, y1;
  double page_w, page_h;
  bool inside_page() const { return x0 >= 0 && y0 >= 0 && x1 <= page_w && y1 <= page_h; }
};
// Every word of the copy with its box, read by pdftotext -bbox.
std::vector<PlacedWord> pdf_placed_words(const std::filesystem::path& pdf);
// Width and height of the first page in points.
std::pair<double, double> pdf_page_size(const std::filesystem::path& pdf, int page = 0);
// Mean brightness (0 black to 255 white) of the top and the bottom half of the first page.
std::pair<double, double> top_and_bottom_brightness(const std::filesystem::path& pdf);

// A 200 x 100 picture, left half black, stored with EXIF orientation 6 (turn right to show).
void write_sideways_jpeg(const std::filesystem::path& file);
// A 64 x 32 HEIC photo encoded by libheif.
void write_heic(const std::filesystem::path& file);
// A zip file of these parts (name, content), the first stored, the others deflated.
void write_zip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& parts);
// A one-chapter EPUB holding the words given, and after them the PNG picture when one is given.
void write_epub(const std::filesystem::path& file, const std::string& words, const std::string& png = "");
// An OLE compound file of 512-byte sectors holding these streams, written as some
// programs do: the data first, the directory and the allocation table after it. Streams
// are padded to the size of a regular stream (4096 bytes).
void write_compound_file(const std::filesystem::path& file,
                         const std::vector<std::pair<std::string, std::string>>& streams);
// A compound file holding an encrypted package of package_bytes, as Office writes a
// password-protected .docx, .xlsx or .pptx.
void write_protected_package(const std::filesystem::path& file, size_t package_bytes = 8192);
// A Word 97 file whose file information block says whether it is encrypted.
void write_word97(const std::filesystem::path& file, bool encrypted);
// An Excel 97 workbook whose globals start with a FILEPASS record when encrypted.
void write_excel97(const std::filesystem::path& file, bool encrypted);

// Puts a folder first on PATH while it lives.
class PathFirst {
 public:
  explicit PathFirst(const std::filesystem::path& dir);
  ~PathFirst();
  PathFirst(const PathFirst&) = delete;
  PathFirst& operator=(const PathFirst&) = delete;

 private:
  std::string saved_;
};
// soffice --convert-to <to> of the file, into the folder; the made file.
std::filesystem::path libreoffice_convert(const std::filesystem::path& file, const std::string& to,
                                          const std::filesystem::path& folder);

}  // namespace oz::test

// PDFs made in code with MuPDF, as bytes (write them with write_bytes from temp_dir.h).
#pragma once

#include <string>

namespace oz::test {

// `pages` pages of 595 x 842 points, each with a heading "Page n", lines of text and a small
// picture of its own.
std::string plain_pdf(int pages);

// plain_pdf(pages) encrypted with AES-256: this user password, owner password "owner-pw".
std::string protected_pdf(const std::string& user_password, int pages = 2);

// One plain page of w x h points with /Rotate set to `rotation`.
std::string rotated_pdf(int rotation, double w = 600, double h = 800);

// One empty page of w x h points with /Rotate set to `rotation`.
std::string blank_pdf(int rotation, double w = 600, double h = 800);

// One page whose media box starts at (100, 100) and whose crop box is offset inside it:
// MediaBox [100 100 800 1000], CropBox [150 120 750 920] (600 x 800), rotated by `rotation`.
std::string offset_crop_pdf(int rotation = 0);

// plain_pdf(3) with its cross-reference table overwritten: MuPDF must repair it.
std::string damaged_xref_pdf();

// Two plain pages; page 0 carries a Square annotation.
std::string annotated_pdf();

// One page with a text field "name" holding "Ada".
std::string form_pdf();

// One page with three signature fields: "signed" (a /V signature dictionary), "empty" (no /V)
// and "cleared" (/V null).
std::string signed_pdf();

// `pages` pages, each with a screenshot of its own: 1000 x 700 pixels of flat boxes on a light
// ground (little in the file, 2 MB each when drawn), shown 500 x 350 points, and a caption.
std::string screenshot_pdf(int pages);

// Two pages whose page tree claims three: loading the third page fails.
std::string short_page_tree_pdf();

}  // namespace oz::test

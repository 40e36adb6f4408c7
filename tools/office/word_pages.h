// LibreOffice's PDF import gives each PDF page's text as frames anchored to that page; its
// Word export can't anchor to a page, so it puts every frame of every page in the first
// paragraph, and the pages print over each other. These put each page's frames in a
// paragraph of their own that starts a new page, in the PDF's order, placed from the page's
// corner as the import measured them, with room for a wider font than the PDF's.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace oz {

// Frame name -> page (from 1), from an OpenDocument text of the same import.
std::map<std::string, int> frame_pages(const std::filesystem::path& odt);

struct PageSize {
  double width, height;  // points
};

// The body of a Word document.xml with the frames of its first paragraph spread over one
// paragraph per page, page k's frames in paragraph k; a frame whose name isn't known
// stays with the frame before it. Each page is on the PDF page's paper.
// Answers the XML unchanged when it isn't laid out so.
std::string frames_on_their_pages(const std::string& document_xml, const std::map<std::string, int>& pages,
                                  const std::vector<PageSize>& page_sizes);

// The same, in place, on a .docx file.
void put_frames_on_their_pages(const std::filesystem::path& docx, const std::map<std::string, int>& pages,
                               const std::vector<PageSize>& page_sizes);

}  // namespace oz

#include "tools/office/word_pages.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <stdexcept>
#include <vector>

#include "tools/convert/zip_xml.h"
#include "tools/files/zip_closer.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

struct Tag {
  size_t begin, end;  // [begin, end) in the text
  std::string name;
  bool closing, empty;
};

// The next tag from `from` (comments, declarations and processing instructions skipped).
bool next_tag(const std::string& xml, size_t& from, Tag& tag) {
  for (;;) {
    size_t lt = xml.find('<', from);
    if (lt == std::string::npos) return false;
    size_t gt = xml.find('>', lt);
    if (gt == std::string::npos) return false;
    from = gt + 1;
    char first = lt + 1 < xml.size() ? xml[lt + 1] : 0;
    if (first == '?' || first == '!') continue;
    tag.begin = lt;
    tag.end = gt + 1;
    tag.closing = first == '/';
    tag.empty = xml[gt - 1] == '/';
    size_t name_at = lt + (tag.closing ? 2 : 1);
    size_t name_end = xml.find_first_of(" \t\r\n/>", name_at);
    tag.name = xml.substr(name_at, name_end - name_at);
    return true;
  }
}

// The children of the element whose start tag ends at `inside`, as [begin, end) ranges,
// with the end of the element's own content.
struct Element {
  std::string name;
  size_t begin, end;
};
std::vector<Element> children_of(const std::string& xml, size_t inside, size_t& content_end) {
  std::vector<Element> kids;
  size_t from = inside;
  int depth = 0;
  Tag tag;
  while (next_tag(xml, from, tag)) {
    if (tag.closing) {
      if (depth == 0) {
        content_end = tag.begin;
        return kids;
      }
      if (--depth == 0) kids.back().end = tag.end;
      continue;
    }
    if (depth == 0) kids.push_back({tag.name, tag.begin, tag.end});
    if (!tag.empty) ++depth;
  }
  throw std::runtime_error("document.xml ends inside an element");
}

std::string frame_name(const std::string& run) {
  static const std::regex name("<wp:docPr [^>]*name=\"([^\"]*)\"");
  std::smatch m;
  return std::regex_search(run, m, name) ? m[1].str() : "";
}

// The paragraph properties with a page break before (after the style, where Word keeps it).
std::string breaking(const std::string& ppr) {
  if (ppr.empty()) return "<w:pPr><w:pageBreakBefore/></w:pPr>";
  size_t at = ppr.find("<w:pStyle");
  if (at != std::string::npos) at = ppr.find('>', at) + 1;
  else at = ppr.find('>') + 1;
  return ppr.substr(0, at) + "<w:pageBreakBefore/>" + ppr.substr(at);
}

// The export keeps each frame's offsets from the page's corner but names the column and the
// paragraph as their origin, which moves every frame by the page's margins.
std::string measured_from_page(std::string run) {
  static const std::regex origin("(<wp:position[HV] relativeFrom=)\"(column|paragraph)\"");
  run = std::regex_replace(run, origin, "$1\"page\"");
  static const std::regex vml("style=\"position:absolute;(?!mso-position-horizontal-relative)");
  return std::regex_replace(run, vml,
                            "style=\"position:absolute;mso-position-horizontal-relative:page;"
                            "mso-position-vertical-relative:page;");
}

// Room for a text box's line in another font: the import sizes each box to its line in the
// PDF's font, which a Word file doesn't carry, and a wider stand-in would wrap the line inside
// the box, where its end is cut off. Boxes grow to the right, so only left-aligned lines.
std::string with_room_for_other_fonts(const std::string& run) {
  // A group or a picture would grow with it.
  if (run.find("<wps:txbx>") == std::string::npos || run.find("<wpg:") != std::string::npos ||
      run.find("<pic:") != std::string::npos)
    return run;
  static const std::regex not_left("<w:bidi/>|<w:bidi w:val=\"(1|true|on)\"/>|<w:jc w:val=\"(center|right|end|both|distribute)\"/>");
  if (std::regex_search(run, not_left)) return run;
  static const std::regex width("(<wp:extent cx=\"|<a:ext cx=\"|;width:)([0-9.]+)");
  std::string out;
  auto last = run.cbegin();
  for (std::sregex_iterator it(run.begin(), run.end(), width), end; it != end; ++it) {
    const std::smatch& m = *it;
    out.append(last, m[0].first);
    double wider = std::stod(m[2].str()) * 1.5;
    char number[32];
    // Drawing sizes are whole EMUs; the fallback's are points.
    std::snprintf(number, sizeof number, m[1].str() == ";width:" ? "%.2f" : "%.0f", wider);
    out += m[1].str() + number;
    last = m[0].second;
  }
  out.append(last, run.cend());
  return out;
}

// The section properties with this paper in place of the export's own.
std::string on_paper(const std::string& section, const PageSize& size) {
  size_t at = section.find("<w:pgSz ");
  if (at == std::string::npos) return section;
  size_t end = section.find("/>", at);
  if (end == std::string::npos) return section;
  auto twips = [](double points) { return std::to_string(std::lround(points * 20)); };
  std::string paper = "<w:pgSz w:w=\"" + twips(size.width) + "\" w:h=\"" + twips(size.height) + "\"" +
                      (size.width > size.height ? " w:orient=\"landscape\"" : "") + "/>";
  return section.substr(0, at) + paper + section.substr(end + 2);
}

bool one_size(const std::vector<PageSize>& sizes) {
  for (const PageSize& size : sizes)
    if (std::abs(size.width - sizes[0].width) > 1 || std::abs(size.height - sizes[0].height) > 1) return false;
  return true;
}

// Paragraph properties that end a section on this paper (a section break starts the next page).
std::string ending_section(const std::string& ppr, const std::string& section) {
  if (ppr.empty()) return "<w:pPr>" + section + "</w:pPr>";
  size_t close = ppr.rfind("</w:pPr>");
  if (close == std::string::npos) return ppr;
  return ppr.substr(0, close) + section + ppr.substr(close);
}

std::string read_zip_part(zip_t* zip, const char* name) {
  zip_stat_t st;
  if (zip_stat(zip, name, 0, &st) != 0) throw std::runtime_error(std::string("no ") + name);
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(zip, name, 0), zip_fclose);
  if (!file) throw std::runtime_error(std::string("can't read ") + name);
  std::string bytes(size_t(st.size), '\0');
  if (zip_fread(file.get(), bytes.data(), st.size) != zip_int64_t(st.size)) throw std::runtime_error("short read");
  return bytes;
}

}  // namespace

std::map<std::string, int> frame_pages(const fs::path& odt) {
  ArchivePtr zip = open_zip(odt);
  std::string content = read_part(zip.get(), "content.xml");
  std::map<std::string, int> pages;
  static const std::regex shape("<draw:[a-z-]+ [^>]*>");
  static const std::regex page("text:anchor-page-number=\"(\\d+)\""), name("draw:name=\"([^\"]*)\"");
  for (std::sregex_iterator it(content.begin(), content.end(), shape), end; it != end; ++it) {
    std::string tag = it->str();
    std::smatch p, n;
    if (std::regex_search(tag, p, page) && std::regex_search(tag, n, name)) pages[n[1].str()] = std::stoi(p[1].str());
  }
  return pages;
}

std::string frames_on_their_pages(const std::string& xml, const std::map<std::string, int>& pages,
                                  const std::vector<PageSize>& page_sizes) {
  int page_count = int(page_sizes.size());
  size_t body_at = xml.find("<w:body>");
  if (body_at == std::string::npos) return xml;
  size_t body_end = 0;
  std::vector<Element> blocks = children_of(xml, body_at + 8, body_end);
  if (blocks.empty() || blocks[0].name != "w:p") return xml;
  const Element& first = blocks[0];
  size_t start_end = xml.find('>', first.begin) + 1;
  if (xml[start_end - 2] == '/') return xml;
  size_t para_end = 0;
  std::vector<Element> parts = children_of(xml, start_end, para_end);
  std::string ppr;
  std::vector<std::vector<std::string>> on_page(size_t(std::max(page_count, 1)));
  int page = 1;
  auto place = [&](const std::string& text) {
    if (auto known = pages.find(frame_name(text)); known != pages.end()) page = known->second;
    page = std::clamp(page, 1, int(on_page.size()));
    on_page[size_t(page - 1)].push_back(with_room_for_other_fonts(measured_from_page(text)));
  };
  for (const Element& part : parts) {
    std::string text = xml.substr(part.begin, part.end - part.begin);
    if (part.name == "w:pPr") {
      ppr = text;
    } else if (part.name == "w:r" && text.back() == '>' && text[text.size() - 2] != '/') {
      // A run may hold the frames of several pages: each becomes a run of its own.
      size_t run_start = xml.find('>', part.begin) + 1, run_end = 0;
      std::string rpr;
      for (const Element& item : children_of(xml, run_start, run_end)) {
        std::string piece = xml.substr(item.begin, item.end - item.begin);
        if (item.name == "w:rPr") rpr = piece;
        else place("<w:r>" + rpr + piece + "</w:r>");
      }
    } else {
      place(text);
    }
  }
  std::string open_tag = xml.substr(first.begin, start_end - first.begin);
  // The export gives the document its own paper: each page takes the PDF's, so nothing falls
  // off a landscape page's edge. Pages of one size share the document's section; else each
  // page ends a section of its own.
  std::string rest = xml.substr(first.end);
  size_t section_at = rest.rfind("<w:sectPr"), section_end = rest.rfind("</w:sectPr>");
  bool sized = !page_sizes.empty() && section_at != std::string::npos && section_end != std::string::npos &&
               section_end > section_at;
  bool sections = sized && !one_size(page_sizes);
  std::string section = sized ? rest.substr(section_at, section_end + 11 - section_at) : "";
  std::string paragraphs;
  for (size_t k = 0; k < on_page.size(); ++k) {
    std::string props = k && !sections ? breaking(ppr) : ppr;
    if (sections && k + 1 < on_page.size()) props = ending_section(props, on_paper(section, page_sizes[k]));
    paragraphs += open_tag + props;
    for (const auto& run : on_page[k]) paragraphs += run;
    paragraphs += "</w:p>";
  }
  if (sized) rest = rest.substr(0, section_at) + on_paper(section, page_sizes.back()) + rest.substr(section_end + 11);
  return xml.substr(0, first.begin) + paragraphs + rest;
}

void put_frames_on_their_pages(const fs::path& docx, const std::map<std::string, int>& pages,
                               const std::vector<PageSize>& page_sizes) {
  int error = 0;
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open(docx.c_str(), 0, &error));
  if (!zip) throw std::runtime_error("can't open " + docx.filename().string());
  std::string fixed = frames_on_their_pages(read_zip_part(zip.get(), "word/document.xml"), pages, page_sizes);
  zip_int64_t index = zip_name_locate(zip.get(), "word/document.xml", 0);
  // libzip reads the buffer when the archive is closed; it owns its copy.
  void* copy = std::malloc(fixed.size());
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, fixed.data(), fixed.size());
  zip_source_t* source = zip_source_buffer(zip.get(), copy, fixed.size(), 1);
  if (!source) {
    std::free(copy);
    throw std::runtime_error("zip source");
  }
  if (zip_file_replace(zip.get(), zip_uint64_t(index), source, 0) != 0) {
    zip_source_free(source);
    throw std::runtime_error(std::string("zip: ") + zip_strerror(zip.get()));
  }
  if (zip_close(zip.get()) != 0) throw std::runtime_error(std::string("zip: ") + zip_strerror(zip.get()));
  (void)zip.release();
}

}  // namespace oz

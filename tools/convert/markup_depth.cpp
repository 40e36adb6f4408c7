/*
 * Measures element nesting by scanning the raw text for tags, building no tree and making no
 * recursive call, so deep input costs the check itself no stack. markup_depth hops from one
 * opening angle bracket to the next, and the helpers return a position further on or the text's
 * end, which keeps its loop finite. refuse_deep_markup runs the scan over the file's own bytes or
 * over the parts of an EPUB, and throws at the first text past the limit.
 */
#include "tools/convert/markup_depth.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <string>

#include "tools/convert/zip_xml.h"
#include "tools/extensions.h"

namespace oz {

namespace {

constexpr std::array<std::string_view, 14> kEmptyHtml = {"area", "base", "br",    "col",   "embed", "hr",    "img",
                                                         "input", "link", "meta", "param", "source", "track", "wbr"};

bool is_empty_html(std::string_view name) {
  auto same = [&](std::string_view empty) {
    // Equal lengths are settled first, so one index stays in range for both names below.
    if (name.size() != empty.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
      if (std::tolower((unsigned char)name[i]) != empty[i]) return false;
    return true;
  };
  return std::any_of(kEmptyHtml.begin(), kEmptyHtml.end(), same);
}

// Position just past `end`, or the text's end.
size_t past(std::string_view text, size_t from, std::string_view end) {
  size_t at = text.find(end, from);
  return at == std::string_view::npos ? text.size() : at + end.size();
}

// Position just past the '>' of a tag, skipping quoted attribute values.
size_t past_tag(std::string_view text, size_t from, bool& self_closing) {
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      self_closing = i > from && text[i - 1] == '/';
      return i + 1;
    }
  }
  return text.size();
}

// A declaration such as <!DOCTYPE ... [ ... ]>: its internal subset may hold '>'.
size_t past_declaration(std::string_view text, size_t from) {
  int brackets = 0;
  for (size_t i = from; i < text.size(); ++i) {
    // In a DOCTYPE whose brackets hold an ENTITY declaration, the '>' of the ENTITY is met at
    // count 1 and passed over; the one after the closing bracket is met at 0 and ends the
    // declaration.
    if (text[i] == '[') ++brackets;
    else if (text[i] == ']') --brackets;
    else if (text[i] == '>' && brackets <= 0) return i + 1;
  }
  return text.size();
}

bool markup_part(const std::string& name) {
  std::string ext = lower_extension(name);
  return ext == ".xhtml" || ext == ".html" || ext == ".htm" || ext == ".xml" || ext == ".svg";
}

}  // namespace

int markup_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  size_t i = 0;
  while ((i = text.find('<', i)) != std::string_view::npos) {
    std::string_view rest = text.substr(i);
    // Comments and CDATA must be tested before the plain "<!" case, which would match them too and
    // stop at the first '>' inside them.
    if (rest.starts_with("<!--")) {
      i = past(text, i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = past(text, i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      i = past(text, i + 2, "?>");
    } else if (rest.starts_with("<!")) {
      i = past_declaration(text, i + 2);
    } else if (rest.starts_with("</")) {
      // The floor at zero keeps stray end tags from building up a negative depth that would hide
      // later nesting.
      depth = std::max(0, depth - 1);
      i = past(text, i + 2, ">");
    } else {
      size_t name_end = text.find_first_of(" \t\r\n/>", i + 1);
      std::string_view name = text.substr(i + 1, (name_end == std::string_view::npos ? text.size() : name_end) - i - 1);
      bool self_closing = false;
      i = past_tag(text, i + 1, self_closing);
      // For an element a holding a br and then a c, the depth goes 1, stays 1 at br, then 2 at c,
      // so the result is 2.
      if (!self_closing && !is_empty_html(name)) deepest = std::max(deepest, ++depth);
    }
  }
  return deepest;
}

void refuse_deep_markup(const std::filesystem::path& src, std::string_view bytes) {
  auto refuse_past_limit = [](std::string_view text) {
    // A depth of exactly 1000 passes; 1001 is refused.
    if (markup_depth(text) > kMarkupDepth) throw std::runtime_error("markup nested too deeply");
  };
  std::string ext = lower_extension(src);
  if (ext == ".svg" || ext == ".fb2") return refuse_past_limit(bytes);
  if (ext != ".epub") return;
  ArchivePtr zip = open_zip(src);
  for (const std::string& name : part_names(zip.get()))
    if (markup_part(name)) refuse_past_limit(read_part(zip.get(), name));
}

}  // namespace oz

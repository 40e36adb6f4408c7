#include "tools/convert/xml_names.h"

#include <cstring>
#include <sstream>

#include "document/mupdf/mu_context.h"

namespace oz {

namespace {

// Vocabularies whose content our readers take in: the main ones, and Office's later
// additions to them, which keep their words in the main vocabularies' elements.
constexpr const char* UNDERSTOOD[] = {
    "http://schemas.microsoft.com/office/word/2010/wordprocessingShape",
    "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup",
    "http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas",
    "http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing",
    "http://schemas.microsoft.com/office/word/2010/wordml",
    "http://schemas.microsoft.com/office/word/2012/wordml",
    "http://schemas.microsoft.com/office/drawing/2010/main",
    "http://schemas.microsoft.com/office/powerpoint/2010/main",
    "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main",
};

bool understood(const std::string& uri) {
  for (const XmlNs* known : {&ns::WORD, &ns::SHEET, &ns::DRAWING, &ns::RELATIONSHIP})
    if (known->holds(uri)) return true;
  for (const char* extra : UNDERSTOOD)
    if (uri == extra) return true;
  return false;
}

std::pair<std::string, std::string> split_name(const char* name) {
  const char* colon = std::strchr(name, ':');
  if (!colon) return {"", name};
  return {std::string(name, colon), colon + 1};
}

}  // namespace

bool XmlNs::holds(const std::string& u) const { return u == uri || (strict && u == strict); }

std::string prefix_namespace(fz_xml* element, const std::string& prefix) {
  if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
  std::string key = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  for (fz_xml* n = element; n && fz_xml_tag(n); n = fz_xml_up(n))
    if (const char* uri = fz_xml_att(n, key.c_str())) return uri;
  return "";
}

std::string namespace_of(fz_xml* element) {
  const char* tag = fz_xml_tag(element);
  if (!tag) return "";
  return prefix_namespace(element, split_name(tag).first);
}

bool is_element(fz_xml* node, const XmlNs& ns, const char* local) {
  const char* tag = fz_xml_tag(node);
  if (!tag) return false;
  const char* colon = std::strchr(tag, ':');
  if (std::strcmp(colon ? colon + 1 : tag, local) != 0) return false;
  // The XML reader keeps no element prefixes; an unprefixed name stands for any namespace.
  return !colon || ns.holds(prefix_namespace(node, std::string(tag, colon)));
}

std::string ns_attribute(fz_xml* element, const XmlNs& ns, const char* local) {
  fz_context* ctx = mu_ctx();
  for (int i = 0;; ++i) {
    const char* name = nullptr;
    const char* value = fz_dom_get_attribute(ctx, element, i, &name);
    if (!name) return "";
    auto [prefix, rest] = split_name(name);
    // Unprefixed attributes belong to no namespace.
    if (!prefix.empty() && prefix != "xmlns" && rest == local && ns.holds(prefix_namespace(element, prefix)))
      return value ? value : "";
  }
}

bool is_alternate(fz_xml* node) { return is_element(node, ns::COMPATIBILITY, "AlternateContent"); }

fz_xml* chosen_branch(fz_xml* alternate) {
  for (fz_xml* c = fz_xml_down(alternate); c; c = fz_xml_next(c)) {
    if (is_element(c, ns::COMPATIBILITY, "Choice")) {
      const char* requires_ = fz_xml_att(c, "Requires");
      std::istringstream prefixes(requires_ ? requires_ : "");
      bool all = true;
      for (std::string prefix; prefixes >> prefix;) all = all && understood(prefix_namespace(c, prefix));
      if (all) return c;
    } else if (is_element(c, ns::COMPATIBILITY, "Fallback")) {
      return c;
    }
  }
  return nullptr;
}

}  // namespace oz

/*
 * Decides whether a parsed name belongs to a vocabulary, and which branch of an AlternateContent
 * is read. Every test compares the namespace that the tree stored with each name, through
 * XmlNs::holds, so the transitional and strict forms of a vocabulary match alike. chosen_branch
 * relies on the namespaces that the parser resolved into a Choice's required list.
 */
#include "tools/convert/xml_names.h"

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

}  // namespace

// strict is null for a vocabulary with one form only, so it is tested before the comparison, which
// would otherwise read through a null pointer.
bool XmlNs::holds(const std::string& u) const { return u == uri || (strict && u == strict); }

bool is_element(const XmlNode* node, const XmlNs& ns, const char* local) {
  return !node->is_text() && node->local == local && ns.holds(node->uri);
}

// An attribute that is present but empty gives the same result as a missing one.
std::string ns_attribute(const XmlNode* element, const XmlNs& ns, const char* local) {
  for (const auto& a : element->attributes)
    if (a.local == local && ns.holds(a.uri)) return a.value;
  return "";
}

bool is_alternate(const XmlNode* node) { return is_element(node, ns::COMPATIBILITY, "AlternateContent"); }

// Takes the branches in document order, so a Fallback ends the search where it stands.
const XmlNode* chosen_branch(const XmlNode* alternate) {
  for (const XmlNode* c : alternate->kids) {
    if (is_element(c, ns::COMPATIBILITY, "Choice")) {
      bool all = true;
      // A Choice that names no namespaces passes. A prefix that was never declared was stored as
      // an empty namespace, which understood refuses, so that Choice is passed over.
      for (const auto& uri : c->required) all = all && understood(uri);
      if (all) return c;
    } else if (is_element(c, ns::COMPATIBILITY, "Fallback")) {
      return c;
    }
  }
  return nullptr;
}

}  // namespace oz

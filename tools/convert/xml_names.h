// XML names by namespace, not by prefix: a file may bind any prefix to a namespace
// ("ns0:p" is as good as "w:p").
#pragma once

#include <string>

#include "tools/convert/xml_tree.h"

namespace oz {

// A vocabulary: its namespace, and the one Strict Office Open XML gives it (if any).
struct XmlNs {
  const char* uri;
  const char* strict = nullptr;
  bool holds(const std::string& uri) const;
};

namespace ns {
inline constexpr XmlNs WORD{"http://schemas.openxmlformats.org/wordprocessingml/2006/main",
                            "http://purl.oclc.org/ooxml/wordprocessingml/main"};
inline constexpr XmlNs SHEET{"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                             "http://purl.oclc.org/ooxml/spreadsheetml/main"};
inline constexpr XmlNs DRAWING{"http://schemas.openxmlformats.org/drawingml/2006/main",
                               "http://purl.oclc.org/ooxml/drawingml/main"};
inline constexpr XmlNs RELATIONSHIP{"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                                    "http://purl.oclc.org/ooxml/officeDocument/relationships"};
inline constexpr XmlNs PACKAGE_RELS{"http://schemas.openxmlformats.org/package/2006/relationships"};
inline constexpr XmlNs COMPATIBILITY{"http://schemas.openxmlformats.org/markup-compatibility/2006"};
inline constexpr XmlNs ODF_TEXT{"urn:oasis:names:tc:opendocument:xmlns:text:1.0"};
}  // namespace ns

// The element has this local name in this vocabulary.
bool is_element(const XmlNode* node, const XmlNs& ns, const char* local);
// The value of the attribute local in this vocabulary, whatever its prefix; empty when absent.
std::string ns_attribute(const XmlNode* element, const XmlNs& ns, const char* local);

// Of an mc:AlternateContent, the branch to read: the first Choice whose required
// namespaces are all ones we read, else the Fallback; null when there is neither.
const XmlNode* chosen_branch(const XmlNode* alternate);
bool is_alternate(const XmlNode* node);

}  // namespace oz

// Parts of zip files as XML trees, through MuPDF's zip and XML readers.
#pragma once

#include <mupdf/fitz.h>

#include <filesystem>
#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"
#include "tools/convert/xml_names.h"

namespace oz {

using ArchivePtr = MuPtr<fz_archive, fz_drop_archive>;
using XmlPtr = MuPtr<fz_xml, fz_drop_xml>;

ArchivePtr open_zip(const std::filesystem::path& file);
bool has_part(fz_archive* zip, const std::string& name);
std::vector<std::string> part_names(fz_archive* zip);
std::string read_part(fz_archive* zip, const std::string& name);
// The part parsed with white space kept; its root element.
XmlPtr parse_part(fz_archive* zip, const std::string& name);
fz_xml* xml_root(const XmlPtr& doc);

// The tag without its namespace prefix ("w:p" -> "p"); empty for text.
std::string local_name(fz_xml* node);
// An attribute without a namespace ("r", "t"), or empty.
std::string attribute(fz_xml* node, const char* name);
// Every text below the node, in document order.
std::string all_text(fz_xml* node);
// The node's children in order, each mc:AlternateContent replaced by the children of the
// one branch we read, so no content is read twice.
std::vector<fz_xml*> children(fz_xml* node);
// The first child (any depth when deep) with this name in this vocabulary, or null.
fz_xml* child(fz_xml* node, const XmlNs& ns, const char* name, bool deep = false);
// Every element below the node with one of these names in this vocabulary, in document
// order (not inside another match).
void find_all(fz_xml* node, const XmlNs& ns, const std::vector<const char*>& names, std::vector<fz_xml*>& out);

}  // namespace oz

// Parts of zip files, through MuPDF's zip reader, and their XML as trees.
#pragma once

#include <mupdf/fitz.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"
#include "tools/convert/xml_names.h"
#include "tools/convert/xml_tree.h"

namespace oz {

using ArchivePtr = MuPtr<fz_archive, fz_drop_archive>;
using XmlPtr = std::unique_ptr<XmlTree>;

ArchivePtr open_zip(const std::filesystem::path& file);
bool has_part(fz_archive* zip, const std::string& name);
std::vector<std::string> part_names(fz_archive* zip);
std::string read_part(fz_archive* zip, const std::string& name);
// The part parsed, white space kept.
XmlPtr parse_part(fz_archive* zip, const std::string& name);
inline XmlNode* xml_root(const XmlPtr& doc) { return doc->root(); }

// An attribute without a namespace ("r", "t"), or empty.
std::string attribute(const XmlNode* node, const char* name);
// Every text below the node, in document order.
std::string all_text(const XmlNode* node);
// The node's children in order, each mc:AlternateContent replaced by the children of the
// one branch we read, so no content is read twice.
std::vector<XmlNode*> children(const XmlNode* node);
// The first child (any depth when deep) with this name in this vocabulary, or null.
XmlNode* child(const XmlNode* node, const XmlNs& ns, const char* name, bool deep = false);
// Every element below the node with one of these names in this vocabulary, in document
// order (not inside another match).
void find_all(const XmlNode* node, const XmlNs& ns, const std::vector<const char*>& names, std::vector<XmlNode*>& out);

}  // namespace oz

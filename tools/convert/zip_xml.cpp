/*
 * Reads parts out of a zip archive and walks their XML. Each call into MuPDF goes through mu_call,
 * and what it returns to own is put in a handle at once. child and find_all go down through
 * children, so both see an AlternateContent as the contents of its chosen branch.
 */
#include "tools/convert/zip_xml.h"

namespace oz {

ArchivePtr open_zip(const std::filesystem::path& file) {
  std::string path = file.string();
  return ArchivePtr(mu_call([&](fz_context* ctx) noexcept { return fz_open_zip_archive(ctx, path.c_str()); }));
}

bool has_part(fz_archive* zip, const std::string& name) {
  return mu_call([&](fz_context* ctx) noexcept { return fz_has_archive_entry(ctx, zip, name.c_str()); }) != 0;
}

std::vector<std::string> part_names(fz_archive* zip) {
  int count = mu_call([&](fz_context* ctx) noexcept { return fz_count_archive_entries(ctx, zip); });
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    const char* name = mu_call([&](fz_context* ctx) noexcept { return fz_list_archive_entry(ctx, zip, i); });
    // An entry without a name is skipped, so a position in the result need not be the archive's
    // index.
    if (name) names.emplace_back(name);
  }
  return names;
}

std::string read_part(fz_archive* zip, const std::string& name) {
  BufferPtr bytes(mu_call([&](fz_context* ctx) noexcept { return fz_read_archive_entry(ctx, zip, name.c_str()); }));
  unsigned char* data = nullptr;
  size_t size = mu_call([&](fz_context* ctx) noexcept { return fz_buffer_storage(ctx, bytes.get(), &data); });
  // data points into the buffer that bytes owns, so the characters are copied before the handle
  // drops it.
  return std::string(reinterpret_cast<char*>(data), size);
}

XmlPtr parse_part(fz_archive* zip, const std::string& name) { return XmlTree::parse(read_part(zip, name)); }

// Looking for "id" doesn't find "r:id", which has a namespace; ns_attribute is for those.
std::string attribute(const XmlNode* node, const char* name) {
  for (const auto& a : node->attributes)
    if (a.uri.empty() && a.local == name) return a.value;
  return "";
}

// Nothing is put between the pieces, so the words of neighbouring paragraphs or cells run
// together.
std::string all_text(const XmlNode* node) {
  if (node->is_text()) return node->text;
  std::string out;
  for (const XmlNode* c : node->kids) out += all_text(c);
  return out;
}

namespace {

void add_children(const XmlNode* node, std::vector<XmlNode*>& out) {
  for (XmlNode* c : node->kids) {
    if (!is_alternate(c)) {
      out.push_back(c);
    } else if (const XmlNode* branch = chosen_branch(c)) {
      // Recursive because a branch may itself hold another AlternateContent. One without a branch
      // to read adds nothing.
      add_children(branch, out);
    }
  }
}

}  // namespace

std::vector<XmlNode*> children(const XmlNode* node) {
  std::vector<XmlNode*> out;
  add_children(node, out);
  return out;
}

// When deep, everything below one child is searched before the next child, so the match is the
// first in document order and not the shallowest.
XmlNode* child(const XmlNode* node, const XmlNs& ns, const char* name, bool deep) {
  for (XmlNode* c : children(node)) {
    if (is_element(c, ns, name)) return c;
    if (deep)
      if (XmlNode* found = child(c, ns, name, true)) return found;
  }
  return nullptr;
}

// Matches are added to what out already holds. A match isn't searched further, so a table inside a
// matched table is left for the caller to find.
void find_all(const XmlNode* node, const XmlNs& ns, const std::vector<const char*>& names, std::vector<XmlNode*>& out) {
  for (XmlNode* c : children(node)) {
    if (c->is_text()) continue;
    bool match = false;
    for (const char* n : names) match = match || is_element(c, ns, n);
    if (match)
      out.push_back(c);
    else
      find_all(c, ns, names, out);
  }
}

}  // namespace oz

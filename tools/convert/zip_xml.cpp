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
    if (name) names.emplace_back(name);
  }
  return names;
}

std::string read_part(fz_archive* zip, const std::string& name) {
  BufferPtr bytes(mu_call([&](fz_context* ctx) noexcept { return fz_read_archive_entry(ctx, zip, name.c_str()); }));
  unsigned char* data = nullptr;
  size_t size = mu_call([&](fz_context* ctx) noexcept { return fz_buffer_storage(ctx, bytes.get(), &data); });
  return std::string(reinterpret_cast<char*>(data), size);
}

XmlPtr parse_part(fz_archive* zip, const std::string& name) {
  BufferPtr bytes(mu_call([&](fz_context* ctx) noexcept { return fz_read_archive_entry(ctx, zip, name.c_str()); }));
  return XmlPtr(mu_call([&](fz_context* ctx) noexcept { return fz_parse_xml(ctx, bytes.get(), 1); }));
}

fz_xml* xml_root(const XmlPtr& doc) { return fz_xml_root(doc.get()); }

std::string local_name(fz_xml* node) {
  const char* tag = fz_xml_tag(node);
  if (!tag) return "";
  const char* colon = std::strchr(tag, ':');
  return colon ? colon + 1 : tag;
}

std::string attribute(fz_xml* node, const char* name) {
  const char* value = fz_xml_att(node, name);
  return value ? value : "";
}

std::string all_text(fz_xml* node) {
  if (const char* text = fz_xml_text(node)) return text;
  std::string out;
  for (fz_xml* c = fz_xml_down(node); c; c = fz_xml_next(c)) out += all_text(c);
  return out;
}

namespace {

void add_children(fz_xml* node, std::vector<fz_xml*>& out) {
  for (fz_xml* c = fz_xml_down(node); c; c = fz_xml_next(c)) {
    if (!is_alternate(c)) {
      out.push_back(c);
    } else if (fz_xml* branch = chosen_branch(c)) {
      add_children(branch, out);
    }
  }
}

}  // namespace

std::vector<fz_xml*> children(fz_xml* node) {
  std::vector<fz_xml*> out;
  add_children(node, out);
  return out;
}

fz_xml* child(fz_xml* node, const XmlNs& ns, const char* name, bool deep) {
  for (fz_xml* c : children(node)) {
    if (is_element(c, ns, name)) return c;
    if (deep)
      if (fz_xml* found = child(c, ns, name, true)) return found;
  }
  return nullptr;
}

void find_all(fz_xml* node, const XmlNs& ns, const std::vector<const char*>& names, std::vector<fz_xml*>& out) {
  for (fz_xml* c : children(node)) {
    if (!fz_xml_tag(c)) continue;
    bool match = false;
    for (const char* n : names) match = match || is_element(c, ns, n);
    if (match)
      out.push_back(c);
    else
      find_all(c, ns, names, out);
  }
}

}  // namespace oz

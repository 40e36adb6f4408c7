#include <fstream>

#include "tools/convert/convert_routes.h"
#include "tools/extensions.h"
#include "tools/convert/msoffice.h"
#include "tools/convert/zip_xml.h"

namespace oz::routes {

namespace fs = std::filesystem;

namespace {

std::string head_of(const fs::path& file, size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  std::string head(bytes, '\0');
  in.read(head.data(), std::streamsize(bytes));
  head.resize(size_t(in.gcount()));
  return head;
}

std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Protected Word, Excel and PowerPoint files are a compound file holding an encrypted
// package instead of a zip; protected OpenDocument files list their encryption in the manifest.
bool is_protected(const fs::path& src) {
  std::string head = head_of(src, 1 << 20);
  if (head.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
    return head.find(utf16le("EncryptedPackage")) != std::string::npos;
  if (!head.starts_with("PK")) return false;
  try {
    ArchivePtr zip = open_zip(src);
    if (!has_part(zip.get(), "META-INF/manifest.xml")) return false;
    return read_part(zip.get(), "META-INF/manifest.xml").find("encryption-data") != std::string::npos;
  } catch (...) {
    return false;
  }
}

}  // namespace

void via_office(const fs::path& src, const fs::path& work, const std::optional<std::string>& kind) {
  msoffice::to_pdf(src, work, kind);
}

std::string password_problem(const fs::path& src) {
  if (!is_protected(src)) return "";
  std::string name = msoffice::label(msoffice::kind_of(src));
  return src.filename().string() + " is password-protected. Open it in " + name +
         ", remove the password (File → Info → Protect), save it and try again.";
}

}  // namespace oz::routes

#include "tools/convert/compound_file.h"

#include "tools/convert/convert_routes.h"
#include "tools/extensions.h"
#include "tools/convert/msoffice.h"
#include "tools/convert/zip_xml.h"

namespace oz::routes {

namespace fs = std::filesystem;

namespace {

uint32_t le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(at + size_t(i) < b.size() ? b[at + size_t(i)] : 0);
  return v;
}

// Word's file information block: its magic number, then the flag fEncrypted.
bool word_encrypted(const CompoundFile& cf) {
  const auto* stream = cf.find("WordDocument");
  if (!stream) return false;
  std::string fib = cf.read(*stream, 12);
  return fib.size() == 12 && le(fib, 0, 2) == 0xA5EC && (le(fib, 0x0A, 2) & 0x0100);
}

// An Excel workbook's first part holds a FILEPASS record when it is encrypted.
bool excel_encrypted(const CompoundFile& cf) {
  const auto* stream = cf.find("Workbook");
  if (!stream) stream = cf.find("Book");
  if (!stream) return false;
  std::string bytes = cf.read(*stream, 1 << 16);
  for (size_t at = 0; at + 4 <= bytes.size();) {
    uint32_t type = le(bytes, at, 2), size = le(bytes, at + 2, 2);
    if (type == 0x002F) return true;  // FILEPASS
    if (type == 0x000A) return false;  // EOF of the workbook's globals
    at += 4 + size;
  }
  return false;
}

// PowerPoint marks an encrypted file in its CurrentUser stream's header token.
bool powerpoint_encrypted(const CompoundFile& cf) {
  const auto* stream = cf.find("Current User");
  if (!stream) return false;
  std::string atom = cf.read(*stream, 16);
  return atom.size() == 16 && le(atom, 12, 4) == 0xF3D1C4DF;
}

// Protected Word, Excel and PowerPoint files of today are a compound file holding an
// encrypted package instead of a zip; the older formats carry their own flags; protected
// OpenDocument files list their encryption in the manifest.
bool is_protected(const fs::path& src) {
  if (auto cf = CompoundFile::open(src))
    return cf->find("EncryptedPackage") || word_encrypted(*cf) || excel_encrypted(*cf) || powerpoint_encrypted(*cf);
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

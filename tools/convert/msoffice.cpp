/*
 * Sorts files into Office kinds by extension and turns a kind into the product name that the
 * conversion errors show. Since available answers false whatever it is asked, any_available is
 * false too, and both conversions throw before touching their output path.
 */
#include "tools/convert/msoffice.h"

#include "base/errors.h"
#include "tools/extensions.h"

namespace oz::msoffice {

std::optional<std::string> kind_of(const std::filesystem::path& path) {
  std::string ext = lower_extension(path);
  if (WORD.count(ext)) return "word";
  if (EXCEL.count(ext)) return "excel";
  if (POWERPOINT.count(ext)) return "powerpoint";
  return std::nullopt;
}

std::string label(const std::optional<std::string>& kind) {
  if (kind == "word") return "Word";
  if (kind == "excel") return "Excel";
  if (kind == "powerpoint") return "PowerPoint";
  return "Office";
}

// COM and the registry exist on Windows only.
bool available(const std::string&) { return false; }

bool any_available() { return available("word") || available("excel") || available("powerpoint"); }

void to_pdf(const std::filesystem::path& src, const std::filesystem::path&, std::optional<std::string> kind) {
  // The caller's kind wins; without one the extension decides, and an unlisted extension ends up
  // as "Microsoft Office isn't installed."
  if (!kind) kind = kind_of(src);
  throw OfficeError("Microsoft " + label(kind) + " isn't installed.");
}

void pdf_to_docx(const std::filesystem::path&, const std::filesystem::path&) {
  throw OfficeError("Microsoft Word isn't installed.");
}

}  // namespace oz::msoffice

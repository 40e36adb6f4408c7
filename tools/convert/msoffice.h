// Microsoft Office as a converter. Office is driven through COM on Windows only; on this
// system nothing is available and every conversion answers that Office isn't installed.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace oz::msoffice {

inline const std::set<std::string> WORD = {".doc", ".dot", ".odt", ".rtf", ".wpd", ".wps", ".docm", ".docx", ".dotx"};
inline const std::set<std::string> EXCEL = {".csv", ".ods", ".xls", ".xlsb", ".xlsm", ".xlsx"};
inline const std::set<std::string> POWERPOINT = {".odp", ".pps", ".ppt", ".ppsx", ".pptm", ".pptx"};

// The longest one conversion by Office may take.
inline constexpr std::chrono::seconds TIMEOUT{180};

// "word", "excel", "powerpoint" by the lower-case extension, tested in that order.
std::optional<std::string> kind_of(const std::filesystem::path& path);

// "Word", "Excel", "PowerPoint"; "Office" for none or an unknown kind.
std::string label(const std::optional<std::string>& kind);

bool available(const std::string& kind);
bool any_available();

// Converts with Office; throws OfficeError with one sentence for the person.
void to_pdf(const std::filesystem::path& src, const std::filesystem::path& out,
            std::optional<std::string> kind = {});

// Turns a PDF into a Word document with Word's own reflow; throws OfficeError.
void pdf_to_docx(const std::filesystem::path& src, const std::filesystem::path& out);

}  // namespace oz::msoffice

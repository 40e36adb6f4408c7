/*
 * Turns a request path into a regular file below the page folder, and picks a content type from
 * the file's extension. Root and candidate are both made canonical before they are compared, and a
 * lookup that fails gives none.
 */
#include "platform/page_files.h"

#include <algorithm>
#include <array>
#include <utility>

namespace oz::platform {

namespace fs = std::filesystem;

namespace {

// Compares whole components, so /srv/page doesn't contain /srv/page2/a. The root itself doesn't
// count as inside: one component must be left over.
bool inside(const fs::path& root, const fs::path& file) {
  auto r = root.begin(), f = file.begin();
  for (; r != root.end(); ++r, ++f)
    if (f == file.end() || *r != *f) return false;
  return f != file.end();
}

}  // namespace

std::optional<fs::path> page_file(const fs::path& root, const std::string& request_path) {
  // System calls end a path at the first NUL and would open a shorter name than the one given.
  if (request_path.find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  fs::path base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  // Appending an absolute path with / would replace the base, so the leading slash goes first.
  fs::path relative = fs::path(request_path).relative_path();
  // The empty test comes first because back() needs a character. "/" gives index.html and "/docs/"
  // gives docs/index.html.
  if (relative.empty() || request_path.back() == '/') relative /= "index.html";
  // Links are resolved first, so neither ".." nor a link can lead outside the folder.
  fs::path file = fs::canonical(base / relative, ec);
  if (ec || !inside(base, file) || !fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

std::string content_type(const fs::path& file) {
  static constexpr std::array<std::pair<const char*, const char*>, 18> TYPES = {{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".pdf", "application/pdf"},
      {".wasm", "application/wasm"},
  }};
  std::string ext = file.extension().string();
  // tolower is undefined for negative values, hence the unsigned char. ".PNG" finds ".png".
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const auto& [suffix, type] : TYPES)
    if (ext == suffix) return type;
  return "application/octet-stream";
}

}  // namespace oz::platform

/*
 * Reads and writes signature records as JSON, lists handwriting fonts, and draws a record to PNG.
 * Loading turns a bare stroke list into an ink record, so drawing has two types to tell apart.
 * Drawing makes a canvas, sets the colour on it, then either strokes the ink or searches for the
 * largest fitting size of a typed name. Both paths draw with that one cairo context, so the colour
 * has to be set before them.
 */
#include "document/signatures/saved_signature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

#include "base/files.h"
#include "base/text.h"
#include "document/signatures/cairo_handles.h"
#include "document/signatures/typed_name.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

std::optional<Record> read_json(const fs::path& file) {
  try {
    return Record::parse(read_file(file));
  } catch (...) {
    return std::nullopt;
  }
}

bool has_text(const std::string& key, const char* part) { return key.find(part) != std::string::npos; }

// Points are fractions of the picture, so one record fits any canvas: on 600 x 240, the point
// [0.5, 0.25] lands at (300, 60). A point without two numbers makes at() or get() throw, which
// ends the whole drawing.
void draw_ink(CairoCanvas& canvas, const Record& strokes, int width, int height) {
  cairo_t* cr = canvas.cr.get();
  cairo_set_line_width(cr, 5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  if (!strokes.is_array()) return;
  for (const Record& stroke : strokes) {
    // A stroke needs two points to make a line, so shorter ones are skipped.
    if (!stroke.is_array() || stroke.size() < 2) continue;
    bool first = true;
    for (const Record& p : stroke) {
      double x = p.at(0).get<double>() * width, y = p.at(1).get<double>() * height;
      first ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
      first = false;
    }
    cairo_stroke(cr);
  }
}

void draw_typed(CairoCanvas& canvas, const Record& record, int width, int height) {
  std::optional<std::string> font;
  if (record.contains("font") && record["font"].is_string()) font = record["font"].get<std::string>();
  TypedName name(canvas.cr.get(), record.value("name", ""), font);
  // The same TypedName measures and draws, so the size chosen here holds for the drawing below.
  int size = typed_signature_size(width, height, [&](int s) {
    TypedName::Ink ink = name.ink_at(s);
    return InkExtent{ink.w, ink.h};
  });
  name.draw_centred(size, width, height);
}

}  // namespace

std::optional<Record> load_signature_file(const fs::path& file) {
  std::optional<Record> read = read_json(file);
  if (!read) return std::nullopt;
  if (read->is_array()) {
    if (read->empty()) return std::nullopt;
    return Record{{"type", "ink"}, {"strokes", *read}};
  }
  if (read->is_object()) {
    // value() with a null default covers a missing type, and the string test keeps get() from
    // throwing on a number or list.
    std::string type = read->value("type", Record()).is_string() ? (*read)["type"].get<std::string>() : "";
    if (type == "ink" || type == "typed") return *read;
  }
  return std::nullopt;
}

void save_signature_file(const fs::path& file, const Record& record) {
  fs::path folder = file.parent_path();
  if (!folder.empty() && !fs::exists(folder)) {
    fs::create_directories(folder);
    // Permissions are set just for a folder made here; an existing one keeps its own.
    fs::permissions(folder, fs::perms::owner_all);
  }
  // A hand signature can be copied onto anything: the temporary file the atomic write fills
  // is made owner-only first, so no byte is ever readable by others.
  fs::path temp = file;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), temp.string());
  // The mode given to open counts for a newly created file alone, so a leftover temporary file
  // would keep wider permissions without this fchmod.
  bool owner_only = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  if (!owner_only) throw std::system_error(errno, std::generic_category(), temp.string());
  write_file_atomic(file, dump_file_json(record));
}

std::vector<ScriptFont> script_fonts(const FontIndex& index) {
  std::vector<ScriptFont> fonts;
  std::set<std::string> seen;
  for (const auto& [key, path] : index.entries()) {
    bool script = std::any_of(SCRIPT_FONT_HINTS.begin(), SCRIPT_FONT_HINTS.end(),
                              [&](const char* hint) { return has_text(key, hint); });
    if (!script || has_text(key, "bold") || has_text(key, "italic") || has_text(key, "semibold")) continue;
    // Several index keys can lead to one file; the first that passes the filters above wins.
    if (!seen.insert(path).second) continue;
    fonts.push_back({fs::path(path).stem().string(), path});
  }
  std::stable_sort(fonts.begin(), fonts.end(),
                   [](const ScriptFont& a, const ScriptFont& b) { return ascii_lower(a.label) < ascii_lower(b.label); });
  return fonts;
}

std::vector<ScriptFont> script_fonts() { return script_fonts(shared_font_index()); }

// For height 240 the sizes tried are 240, 204, 173, 147, 124 and so on down to 10; the next would
// be 8, which ends the loop, so 10 is returned even if it doesn't fit. A height of 8 or less is
// returned unmeasured.
int typed_signature_size(int width, int height, const std::function<InkExtent(int)>& measure) {
  int size = height, tried = height;
  while (size > 8) {
    tried = size;
    InkExtent ink = measure(size);
    if (ink.w <= width - 20 && ink.h <= height - 20) break;
    size = int(size * 0.85);
  }
  return tried;
}

std::string render_signature_png(const Record& record, int width, int height) {
  CairoCanvas canvas(width, height);
  std::string colour = record.contains("colour") && record["colour"].is_string() ? record["colour"].get<std::string>()
                                                                                   : DEFAULT_INK;
  canvas.set_colour(hex_rgb(colour, hex_rgb(DEFAULT_INK)));
  std::string type = record.value("type", "");
  // A record of neither type leaves the picture fully transparent, and its PNG is still returned.
  if (type == "ink") draw_ink(canvas, record.value("strokes", Record::array()), width, height);
  if (type == "typed") draw_typed(canvas, record, width, height);
  return canvas.png();
}

}  // namespace oz

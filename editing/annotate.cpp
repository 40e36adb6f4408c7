// annotate: the editor's tools, each adding one thing to the page as one undo step.
#include <algorithm>
#include <functional>
#include <map>

#include "document/annots/edits/annot_add.h"
#include "document/text/text_edit.h"
#include "editing/edit_calls.h"
#include "editing/edit_coords.h"
#include "editing/edit_result.h"
#include "editing/link_address.h"
#include "editing/redact/black_out.h"
#include "editing/stamps/stamp_tools.h"
#include "editing/tool_style.h"
#include "shell/bridge/bridge.h"
#include "base/errors.h"

namespace oz {

namespace {

// Defaults for a style without a colour; components run from 0 to 1.
constexpr Rgb HIGHLIGHT_YELLOW = {1, 0.85, 0.1};
constexpr Rgb NOTE_YELLOW = {1, 0.8, 0};

// What one annotate call hands to its tool. It holds references only, so it must not outlive the
// call's local drawing and style. Its rect and point helpers turn display coordinates into page
// space, which the document edits expect.
struct Tool {
  Bridge& bridge;
  PdfModel& model;
  int page;
  const Record& geom;
  const ToolStyle& style;

  // Checks for an object first, so a drawing sent as a list or a number is refused as a malformed
  // call and not indexed.
  const Record& need(const char* key) const {
    if (!geom.is_object() || !geom.contains(key)) throw ArgError(std::string("the drawing has no ") + key);
    return geom[key];
  }
  std::string text(const char* key) const {
    const Record& v = need(key);
    if (!v.is_string()) throw ArgError(std::string(key) + " must be text");
    return v.get<std::string>();
  }
  Rect rect() const { return page_rect(model, page, need("rect")); }
  Point point(const char* key) const { return page_point(model, page, point_of(need(key))); }
  Record done(const std::string& status, const Record& extra = Record::object()) const {
    return edit_result(bridge, page, status, extra);
  }
};

// Marks several boxes as one annotation when the drawing has a "rects" list, such as one box per
// line of selected text; otherwise it takes the single "rect". The new xref goes back with the
// result.
Record markup(const Tool& t, MarkupKind kind, const char* status) {
  std::vector<Rect> boxes;
  if (t.geom.is_object() && t.geom.contains("rects") && t.geom["rects"].is_array())
    for (const Record& r : t.geom["rects"]) boxes.push_back(page_rect(t.model, t.page, r));
  else
    boxes.push_back(t.rect());
  // The style's colour wins; without one a highlight is yellow, and underline and strikeout are
  // black.
  Rgb colour = t.style.colour ? *t.style.colour : (kind == MarkupKind::highlight ? HIGHLIGHT_YELLOW : Rgb{0, 0, 0});
  int xref = add_markup_rects(t.model, t.page, kind, boxes, colour);
  return t.done(status, Record{{"xref", xref}});
}

Record ink(const Tool& t) {
  std::vector<std::vector<Point>> strokes;
  const Record& sent = t.need("strokes");
  if (!sent.is_array()) throw ArgError("strokes must be a list");
  for (const Record& stroke : sent) {
    if (!stroke.is_array()) throw ArgError("a stroke must be a list of points");
    std::vector<Point> points;
    for (const Record& p : stroke) points.push_back(page_point(t.model, t.page, point_of(p)));
    // A single point makes no line, so it is dropped. Strokes of 1 and 3 points leave one stroke;
    // if none is left, the user is told instead of an empty drawing being added.
    if (points.size() > 1) strokes.push_back(std::move(points));
  }
  if (strokes.empty()) throw UserError("Draw a little longer line.");
  add_ink(t.model, t.page, strokes, t.style.colour_or_black(), t.style.width);
  return t.done("Drawing added.");
}

Record shape(const Tool& t, bool ellipse) {
  add_rect(t.model, t.page, t.rect(), t.style.colour_or_black(), t.style.width, std::nullopt, ellipse);
  return t.done(ellipse ? "Ellipse added." : "Box added.");
}

Record line(const Tool& t, bool arrow) {
  add_line(t.model, t.page, t.point("p1"), t.point("p2"), t.style.colour_or_black(), t.style.width, arrow);
  return t.done(arrow ? "Arrow added." : "Line added.");
}

Record textbox(const Tool& t) {
  std::string text = normalise_text(t.text("text"));
  // Only the end is trimmed; leading spaces and blank lines are kept as layout. For "hi \n" the
  // last kept index is 1, so erasing starts at 2. For blank text find_last_not_of gives npos, and
  // npos + 1 wraps to 0, which empties the string.
  text.erase(text.find_last_not_of(" \t\r\n\f\v") + 1);
  if (text.empty()) throw UserError("Type some text first.");
  add_textbox(t.model, t.page, t.point("pt"), text, t.style.text_size, t.style.colour_or_black(), t.style.face);
  return t.done("Text added.");
}

Record note(const Tool& t) {
  std::string text = t.text("text");
  // Notes are trimmed at both ends: " ok " has b = 1 and e = 2, so two characters are kept. If b
  // is found, e is too, so one check is enough.
  size_t b = text.find_first_not_of(" \t\r\n\f\v"), e = text.find_last_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) throw UserError("Type a note first.");
  add_note(t.model, t.page, t.point("pt"), text.substr(b, e - b + 1), t.style.colour ? *t.style.colour : NOTE_YELLOW);
  return t.done("Note added.");
}

Record link(const Tool& t) {
  std::string uri = clean_link_address(t.text("uri"));
  // Tested after cleaning, so an address that clean_link_address reduces to nothing is refused as
  // well.
  if (uri.empty()) throw UserError("Type the web address for the link.");
  add_link(t.model, t.page, t.rect(), uri);
  return t.done("Link added.");
}

Record crop(const Tool& t) {
  t.model.crop(t.page, t.rect());
  return t.done("Page " + std::to_string(t.page + 1) + " cropped.");
}

// Turns a placing function into a tool. The function is a template argument, so each use is a
// plain function that fits the table. The drawing is passed on as sent, without conversion to page
// space.
template <Stamped (*Place)(PdfModel&, int, const Record&)>
Record stamped(const Tool& t) {
  Stamped s = Place(t.model, t.page, t.geom);
  return t.done(s.status, Record{{"xref", s.xref}});
}

// Kept apart from stamped because place_mark also takes the style.
Record mark(const Tool& t) {
  Stamped s = place_mark(t.model, t.page, t.geom, t.style);
  return t.done(s.status, Record{{"xref", s.xref}});
}

using ToolFn = std::function<Record(const Tool&)>;

// Built once, on the first call, and only read afterwards. The keys are the tool names the page
// sends, so renaming one here breaks its caller.
const std::map<std::string, ToolFn>& tools() {
  static const std::map<std::string, ToolFn> table = {
      {"highlight", [](const Tool& t) { return markup(t, MarkupKind::highlight, "Highlighted."); }},
      {"underline", [](const Tool& t) { return markup(t, MarkupKind::underline, "Underlined."); }},
      {"strikeout", [](const Tool& t) { return markup(t, MarkupKind::strikeout, "Struck through."); }},
      {"ink", ink},
      {"rect", [](const Tool& t) { return shape(t, false); }},
      {"ellipse", [](const Tool& t) { return shape(t, true); }},
      {"line", [](const Tool& t) { return line(t, false); }},
      {"arrow", [](const Tool& t) { return line(t, true); }},
      {"textbox", textbox},
      {"note", note},
      {"link", link},
      {"crop", crop},
      {"image", stamped<place_picture>},
      {"signature", stamped<place_signature>},
      {"mark", mark},
      {"redact", [](const Tool& t) { return t.done(black_out(t.model, t.page, t.geom)); }},
  };
  return table;
}

}  // namespace

// Takes the page index, the tool name, the drawing and the style; the last two may be left out.
// Arguments are read before the lock, and the lock is then held until the tool has built its
// answer.
Record annotate(Bridge& bridge, const Args& args) {
  args.at_most(4);
  std::string kind = args.text(1);
  // A local copy, as Tool keeps a reference to it while the tool runs.
  const Record geom = args.has(2) ? args.at(2) : Record::object();
  ToolStyle style = read_tool_style(args.has(3) ? args.at(3) : Record::object());
  auto held = bridge.lock();
  int page = 0;
  // The page is checked before the tool name, so a call with both wrong reports the page.
  PdfModel& model = page_ok(bridge, args.at(0), page);
  auto tool = tools().find(kind);
  if (tool == tools().end()) throw UserError("Unknown tool.");
  return tool->second(Tool{bridge, model, page, geom, style});
}

}  // namespace oz

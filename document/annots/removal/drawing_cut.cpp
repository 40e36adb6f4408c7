/*
 * Rewrites a page's content operators so that vector drawings no longer reach into the given
 * areas. The cut is a processor placed before the writer: it gathers a path, and at the painting
 * operator either replays it unchanged or writes only the parts outside the areas. It also tracks
 * matrix, line width and pattern colours, and notes which resources are dropped or still drawn. A
 * second processor watches marked spans for lost letters, and spans that lost some have their
 * spellings removed. Those edits and the pruning of resources wait for finish_drawing_cut, after
 * the content has run.
 */
#include "document/annots/removal/drawing_cut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "document/annots/removal/path_less_area.h"
#include "document/annots/removal/processor_chain.h"
#include "document/annots/removal/rect_overlap.h"

namespace oz {

namespace {

// Named after the PDF path operators, so replay can write each one back as it came.
enum class Seg { m, l, c, v, y, h, re };
struct PathOp {
  Seg op;
  // Operands in the operator's own order; those it doesn't use stay zero.
  float v[6];
};

// The order counts: strokes() takes everything from B to bstar as one range.
enum class Paint { S, s, F, f, fstar, B, Bstar, b, bstar, n };

// A pattern colour set but not yet written: it is written only when something paints with it.
struct PendingPattern {
  std::string name;  // empty: a plain colour
  bool written = false;
  bool shade = false;
  int n = 0;
  float colour[32] = {};
};

// The part of the graphics state that cutting needs; q saves it and Q brings it back, pending
// patterns included.
struct GState {
  // From the current space of the content to user space, where the areas are.
  fz_matrix ctm = fz_identity;
  float line_width = 1;
  PendingPattern fill, stroke;
};

// A marked span with a spelling, as written: bytes [start, end) of the buffer.
struct SpelledSpan {
  pdf_obj* raw;    // the filter's own, alive while the span is open
  pdf_obj* props;  // its property list
  bool spelled;
  size_t start, end;
  std::string tag;
};

// Bytes [start, end) of the written buffer, to be replaced by the text.
struct Splice {
  size_t start, end;
  std::string text;
};

// Filled by the watch processor and read by the cut, which only borrows it.
struct WatchState {
  const int* letters_removed;
  std::vector<std::pair<pdf_obj*, int>> open;  // spelled spans (null for others), letters at start
  std::vector<pdf_obj*> lost;                  // kept references
};

struct CutState {
  DrawingCutHooks hooks;
  // What the writer fills; its length before and after an operator gives that operator's place.
  fz_buffer* buffer = nullptr;
  pdf_obj* resources = nullptr;
  pdf_obj* new_resources = nullptr;
  // Null until watch_spans_for is called; without it no span counts as spelled.
  WatchState* watch = nullptr;
  std::vector<GState> saved;
  GState gs;
  std::vector<PathOp> path;
  fz_rect bounds = fz_empty_rect;  // of the path's points, user space
  int clip = 0;                    // 0 none, 1 W, 2 W*
  bool changed = false;
  // Resource names by kind: taken out of the content, and still drawn.
  std::set<std::pair<std::string, std::string>> dropped, drawn;
  std::vector<SpelledSpan> spans;
  std::vector<Splice> splices;
  int form_names = 0;
};

struct CutProc {
  // Must stay first, as callbacks receive a pdf_processor pointer and cast it to this struct.
  ChainLink link;
  CutState* state;
};

CutState& state_of(pdf_processor* p) { return *reinterpret_cast<CutProc*>(p)->state; }
pdf_processor* out_of(pdf_processor* p) { return link_of(p)->next; }

bool meets_an_area(const CutState& s, fz_rect bounds) {
  for (fz_rect a : s.hooks.areas)
    if (meets(bounds, a)) return true;
  return false;
}

// ---- the path as it is built

void add_point(CutState& s, float x, float y) {
  // Taken through the matrix in force now, so the bounds can be compared with the areas directly.
  s.bounds = fz_include_point_in_rect(s.bounds, fz_transform_point(fz_make_point(x, y), s.gs.ctm));
}

void record(pdf_processor* p, Seg op, std::initializer_list<float> v) {
  CutState& s = state_of(p);
  PathOp entry{op, {}};
  std::copy(v.begin(), v.end(), entry.v);
  s.path.push_back(entry);
  // Control points count as well. A curve stays within the hull of its control points, so the
  // bounds may be too large but never miss part of it.
  for (size_t k = 0; k + 1 < v.size(); k += 2) add_point(s, entry.v[k], entry.v[k + 1]);
  if (op == Seg::re) {
    // `re` gives one corner and a size, so the other corners are worked out; this also holds for
    // negative widths and heights.
    add_point(s, entry.v[0] + entry.v[2], entry.v[1]);
    add_point(s, entry.v[0], entry.v[1] + entry.v[3]);
    add_point(s, entry.v[0] + entry.v[2], entry.v[1] + entry.v[3]);
  }
}

void op_m(fz_context*, pdf_processor* p, float x, float y) { record(p, Seg::m, {x, y}); }
void op_l(fz_context*, pdf_processor* p, float x, float y) { record(p, Seg::l, {x, y}); }
void op_c(fz_context*, pdf_processor* p, float a, float b, float c, float d, float e, float f) {
  record(p, Seg::c, {a, b, c, d, e, f});
}
void op_v(fz_context*, pdf_processor* p, float a, float b, float c, float d) { record(p, Seg::v, {a, b, c, d}); }
void op_y(fz_context*, pdf_processor* p, float a, float b, float c, float d) { record(p, Seg::y, {a, b, c, d}); }
void op_h(fz_context*, pdf_processor* p) { record(p, Seg::h, {}); }
void op_re(fz_context*, pdf_processor* p, float x, float y, float w, float h) { record(p, Seg::re, {x, y, w, h}); }
// Only noted here: in PDF the clip takes effect at the painting operator that follows, which is
// where it is written.
void op_W(fz_context*, pdf_processor* p) { state_of(p).clip = 1; }
void op_Wstar(fz_context*, pdf_processor* p) { state_of(p).clip = 2; }

// The path's subpaths in user space, curves flattened; `closed` tells which were closed.
std::vector<Polyline> flattened(const CutState& s, std::vector<bool>& closed) {
  std::vector<Polyline> lines;
  fz_point at{}, start{};  // the path's own space
  // True after a close or a rectangle too, since a segment may follow them without an m; it then
  // starts at the current point.
  bool fresh = true;       // the next segment starts a subpath
  auto user = [&](fz_point p) { return fz_transform_point(p, s.gs.ctm); };
  auto begin = [&](fz_point p) {
    lines.push_back({user(p)});
    closed.push_back(false);
    at = start = p;
    fresh = false;
  };
  for (const PathOp& o : s.path) {
    const float* v = o.v;
    switch (o.op) {
      case Seg::m: begin(fz_make_point(v[0], v[1])); break;
      case Seg::l:
        if (fresh) begin(at);
        at = fz_make_point(v[0], v[1]);
        lines.back().push_back(user(at));
        break;
      case Seg::c:
      case Seg::v:
      case Seg::y: {
        if (fresh) begin(at);
        // The short forms leave out one control point: v uses the current point as its first, y
        // uses the end point as its second. All three operators become one ordinary cubic.
        fz_point p1 = o.op == Seg::v ? at : fz_make_point(v[0], v[1]);
        fz_point p2 = o.op == Seg::c ? fz_make_point(v[2], v[3]) : fz_make_point(v[o.op == Seg::v ? 0 : 2], v[o.op == Seg::v ? 1 : 3]);
        fz_point p3 = o.op == Seg::c ? fz_make_point(v[4], v[5]) : fz_make_point(v[2], v[3]);
        // Points go to user space before flattening, so the tolerance of 0.05 is the same on the
        // page whatever the content's scale.
        flatten_cubic(user(at), user(p1), user(p2), user(p3), 0.05f, lines.back());
        at = p3;
        break;
      }
      case Seg::h:
        if (!closed.empty()) closed.back() = true;
        // Closing moves the current point back to the subpath's start.
        at = start;
        fresh = true;
        break;
      case Seg::re: {
        fz_point c[4] = {{v[0], v[1]}, {v[0] + v[2], v[1]}, {v[0] + v[2], v[1] + v[3]}, {v[0], v[1] + v[3]}};
        // Four corners without repeating the first; the closed flag stands for the last edge,
        // which cut_stroke adds when it needs it.
        lines.push_back({user(c[0]), user(c[1]), user(c[2]), user(c[3])});
        closed.push_back(true);
        at = start = c[0];
        fresh = true;
        break;
      }
    }
  }
  return lines;
}

// ---- writing

void emit_paint(fz_context* ctx, pdf_processor* out, Paint paint) {
  switch (paint) {
    case Paint::S: out->op_S(ctx, out); break;
    case Paint::s: out->op_s(ctx, out); break;
    case Paint::F: out->op_F(ctx, out); break;
    case Paint::f: out->op_f(ctx, out); break;
    case Paint::fstar: out->op_fstar(ctx, out); break;
    case Paint::B: out->op_B(ctx, out); break;
    case Paint::Bstar: out->op_Bstar(ctx, out); break;
    case Paint::b: out->op_b(ctx, out); break;
    case Paint::bstar: out->op_bstar(ctx, out); break;
    case Paint::n: out->op_n(ctx, out); break;
  }
}

// Writes the path with its original operators and numbers, so a path away from the areas keeps its
// curves and precision.
void replay(fz_context* ctx, pdf_processor* out, const std::vector<PathOp>& path) {
  for (const PathOp& o : path) {
    const float* v = o.v;
    switch (o.op) {
      case Seg::m: out->op_m(ctx, out, v[0], v[1]); break;
      case Seg::l: out->op_l(ctx, out, v[0], v[1]); break;
      case Seg::c: out->op_c(ctx, out, v[0], v[1], v[2], v[3], v[4], v[5]); break;
      case Seg::v: out->op_v(ctx, out, v[0], v[1], v[2], v[3]); break;
      case Seg::y: out->op_y(ctx, out, v[0], v[1], v[2], v[3]); break;
      case Seg::h: out->op_h(ctx, out); break;
      case Seg::re: out->op_re(ctx, out, v[0], v[1], v[2], v[3]); break;
    }
  }
}

// Polylines from user space back into the path's own space.
void emit_lines(fz_context* ctx, pdf_processor* out, const CutState& s, const std::vector<Polyline>& lines, bool close) {
  // Needs a matrix that can be inverted; cut_path turns away the others before coming here.
  fz_matrix back = fz_invert_matrix(s.gs.ctm);
  for (const Polyline& line : lines) {
    for (size_t k = 0; k < line.size(); ++k) {
      fz_point p = fz_transform_point(line[k], back);
      if (k == 0) out->op_m(ctx, out, p.x, p.y);
      else out->op_l(ctx, out, p.x, p.y);
    }
    if (close) out->op_h(ctx, out);
  }
}

// Writes the waiting pattern once, just before something paints with it. Were it written when set,
// its name would stay in the content even if everything painted with it was cut, and the resource
// could not be pruned.
void flush_pattern(fz_context* ctx, pdf_processor* p, bool fill) {
  CutState& s = state_of(p);
  PendingPattern& pending = fill ? s.gs.fill : s.gs.stroke;
  if (pending.name.empty() || pending.written) return;
  pdf_processor* out = out_of(p);
  const char* name = pending.name.c_str();
  // The writer needs only the name and the colour.
  if (pending.shade) (fill ? out->op_sc_shade : out->op_SC_shade)(ctx, out, name, nullptr);
  else (fill ? out->op_sc_pattern : out->op_SC_pattern)(ctx, out, name, nullptr, pending.n, pending.colour);
  // Marks the name as in use, which prune_resources respects even if another shape with the same
  // pattern was cut.
  s.drawn.insert({"Pattern", pending.name});
  pending.written = true;
}

// For operators that may fill, stroke or both, as text does depending on its rendering mode.
void flush_patterns(fz_context* ctx, pdf_processor* p) {
  flush_pattern(ctx, p, true);
  flush_pattern(ctx, p, false);
}

// ---- painting

bool strokes(Paint p) { return p == Paint::S || p == Paint::s || (p >= Paint::B && p <= Paint::bstar); }
bool fills(Paint p) { return p != Paint::S && p != Paint::s && p != Paint::n; }
bool even_odd(Paint p) { return p == Paint::fstar || p == Paint::Bstar || p == Paint::bstar; }
bool closes(Paint p) { return p == Paint::s || p == Paint::b || p == Paint::bstar; }

float user_line_width(const GState& gs) {
  fz_matrix m = gs.ctm;
  // Takes the larger of the two axis scales, so an uneven matrix never makes the line seem thinner
  // than it is. Width 2 under a scale of 3 by 1 gives 6.
  return gs.line_width * std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
}

void cut_fill(fz_context* ctx, pdf_processor* p, const std::vector<Polyline>& lines, bool odd) {
  CutState& s = state_of(p);
  std::vector<Polyline> pieces = fill_less_areas(lines, s.hooks.areas);
  // Wholly inside the areas: no path and no painting operator is written.
  if (pieces.empty()) return;
  flush_pattern(ctx, p, true);
  emit_lines(ctx, out_of(p), s, pieces, true);
  // The pieces keep the fill rule of the shape they came from, and the curves are now straight
  // lines.
  emit_paint(ctx, out_of(p), odd ? Paint::fstar : Paint::f);
}

void cut_stroke(fz_context* ctx, pdf_processor* p, std::vector<Polyline> lines, const std::vector<bool>& closed,
                bool close_all) {
  CutState& s = state_of(p);
  // The runs are written as open lines, so a closed subpath gets its first point again at the end;
  // otherwise its closing edge would vanish.
  for (size_t k = 0; k < lines.size(); ++k)
    if ((close_all || closed[k]) && !lines[k].empty()) lines[k].push_back(lines[k].front());
  std::vector<fz_rect> grown;
  // A line paints half its width to either side, so the areas grow by that much before its centre
  // line is cut. With width 4, an area from 100 to 200 removes the line from 98 to 202.
  float half = user_line_width(s.gs) / 2;
  for (fz_rect a : s.hooks.areas) grown.push_back(fz_expand_rect(a, half));
  std::vector<Polyline> runs = lines_less_areas(std::move(lines), grown);
  if (runs.empty()) return;
  flush_pattern(ctx, p, false);
  emit_lines(ctx, out_of(p), s, runs, false);
  // A plain S even for s, b and b*, since the closing edges are already among the points.
  emit_paint(ctx, out_of(p), Paint::S);
}

// A clip less the areas; a clip wholly inside them clips everything.
void cut_clip(fz_context* ctx, pdf_processor* p, const std::vector<Polyline>& lines) {
  CutState& s = state_of(p);
  pdf_processor* out = out_of(p);
  std::vector<Polyline> pieces = fill_less_areas(lines, s.hooks.areas);
  // An empty rectangle keeps a path for W to work on. It encloses nothing, so later painting is
  // clipped away instead of appearing unclipped.
  if (pieces.empty()) out->op_re(ctx, out, 0, 0, 0, 0);
  emit_lines(ctx, out, s, pieces, true);
  (s.clip == 2 ? out->op_Wstar : out->op_W)(ctx, out);
  // Ends the path without painting, as the fill and stroke were written before as paths of their
  // own.
  out->op_n(ctx, out);
}

// Splits one painting operator into up to three: fill, stroke, clip. The fill comes first, so the
// stroke lies over it, and the clip last, so that it doesn't affect the shape that sets it.
void cut_path(fz_context* ctx, pdf_processor* p, Paint how) {
  CutState& s = state_of(p);
  s.changed = true;
  // A matrix that squeezes everything onto a line or point can't be inverted, so nothing of the
  // path is written.
  if (std::abs(s.gs.ctm.a * s.gs.ctm.d - s.gs.ctm.b * s.gs.ctm.c) < 1e-12f) return;  // draws nothing
  std::vector<bool> closed;
  std::vector<Polyline> lines = flattened(s, closed);
  // A pattern cell can't be cut: what it paints over an area goes whole.
  const std::string &fill_pattern = s.gs.fill.name, &stroke_pattern = s.gs.stroke.name;
  // Only a note: the resource goes at the end, and only if nothing else was drawn with it.
  if (fills(how) && !fill_pattern.empty()) s.dropped.insert({"Pattern", fill_pattern});
  else if (fills(how)) cut_fill(ctx, p, lines, even_odd(how));
  if (strokes(how) && !stroke_pattern.empty()) s.dropped.insert({"Pattern", stroke_pattern});
  else if (strokes(how)) cut_stroke(ctx, p, lines, closed, closes(how));
  if (s.clip) cut_clip(ctx, p, lines);
}

// Decides for every painting operator, n included, whether the path goes through as it came or is
// cut.
void paint(fz_context* ctx, pdf_processor* p, Paint how) {
  CutState& s = state_of(p);
  pdf_processor* out = out_of(p);
  fz_rect bounds = s.bounds;
  // A stroke can reach into an area that its centre line doesn't touch.
  if (strokes(how)) bounds = fz_expand_rect(bounds, user_line_width(s.gs) / 2);
  if (!meets_an_area(s, bounds)) {
    // Colours must be written before the path starts, because PDF allows no colour operators
    // between building a path and painting it.
    if (fills(how)) flush_pattern(ctx, p, true);
    if (strokes(how)) flush_pattern(ctx, p, false);
    replay(ctx, out, s.path);
    if (s.clip == 1) out->op_W(ctx, out);
    if (s.clip == 2) out->op_Wstar(ctx, out);
    emit_paint(ctx, out, how);
  } else {
    cut_path(ctx, p, how);
  }
  // Painting ends the path in PDF, so the next one starts with no segments, bounds or clip.
  s.path.clear();
  s.bounds = fz_empty_rect;
  s.clip = 0;
}

// Gives each painting operator a plain function with the signature MuPDF's table wants, with the
// kind fixed at compile time.
template <Paint How>
void paint_op(fz_context* ctx, pdf_processor* p) {
  paint(ctx, p, How);
}

// ---- graphics state

void op_w(fz_context* ctx, pdf_processor* p, float width) {
  state_of(p).gs.line_width = width;
  out_of(p)->op_w(ctx, out_of(p), width);
}
void op_q(fz_context* ctx, pdf_processor* p) {
  CutState& s = state_of(p);
  // The written flag is saved with the pattern. If a pattern is first written inside q and Q, the
  // output's Q undoes it; the restored flag is false again, so the next painting writes it anew.
  s.saved.push_back(s.gs);
  out_of(p)->op_q(ctx, out_of(p));
}
void op_Q(fz_context* ctx, pdf_processor* p) {
  CutState& s = state_of(p);
  // A Q without its q leaves the state here as it is but is still passed on.
  if (!s.saved.empty()) {
    s.gs = s.saved.back();
    s.saved.pop_back();
  }
  out_of(p)->op_Q(ctx, out_of(p));
}
void op_cm(fz_context* ctx, pdf_processor* p, float a, float b, float c, float d, float e, float f) {
  CutState& s = state_of(p);
  // The new matrix applies first and the older one after it, as PDF defines cm.
  s.gs.ctm = fz_concat(fz_make_matrix(a, b, c, d, e, f), s.gs.ctm);
  out_of(p)->op_cm(ctx, out_of(p), a, b, c, d, e, f);
}

// A plain colour replaces a waiting pattern, which is then never written.
void plain_colour(pdf_processor* p, bool fill) {
  GState& gs = state_of(p).gs;
  (fill ? gs.fill : gs.stroke).name.clear();
}

void set_pattern(pdf_processor* p, bool fill, const char* name, bool shade, int n, const float* colour) {
  GState& gs = state_of(p).gs;
  PendingPattern& pending = fill ? gs.fill : gs.stroke;
  pending.name = name;
  // Set anew each time, even for the same name, because a plain colour or other components may
  // have come between.
  pending.written = false;
  pending.shade = shade;
  // Held to the size of the colour array. A shading brings no components and a null colour.
  pending.n = std::clamp(n, 0, 32);
  if (colour) std::copy(colour, colour + pending.n, pending.colour);
}

void op_sc_pattern(fz_context*, pdf_processor* p, const char* name, pdf_pattern*, int n, float* colour) {
  set_pattern(p, true, name, false, n, colour);
}
void op_SC_pattern(fz_context*, pdf_processor* p, const char* name, pdf_pattern*, int n, float* colour) {
  set_pattern(p, false, name, false, n, colour);
}
void op_sc_shade(fz_context*, pdf_processor* p, const char* name, fz_shade*) { set_pattern(p, true, name, true, 0, nullptr); }
void op_SC_shade(fz_context*, pdf_processor* p, const char* name, fz_shade*) { set_pattern(p, false, name, true, 0, nullptr); }

// One template for the plain colour operators: it forgets the waiting pattern on its side, fill or
// stroke, then passes the operator on with its operands.
template <bool Fill, auto Member, class... A>
void colour_op(fz_context* ctx, pdf_processor* p, A... a) {
  plain_colour(p, Fill);
  pdf_processor* out = out_of(p);
  (out->*Member)(ctx, out, a...);
}

// ---- what draws with the current colours

template <auto Member, class... A>
void drawing_op(fz_context* ctx, pdf_processor* p, A... a) {
  // Drawn with whatever colour is current, so a waiting pattern must reach the output first.
  flush_patterns(ctx, p);
  pdf_processor* out = out_of(p);
  (out->*Member)(ctx, out, a...);
}

void op_sh(fz_context* ctx, pdf_processor* p, const char* name, fz_shade* shade) {
  CutState& s = state_of(p);
  // A shading has no outline to cut, so one whose bounds meet an area goes whole.
  if (meets_an_area(s, fz_bound_shade(ctx, shade, s.gs.ctm))) {
    s.changed = true;
    s.dropped.insert({"Shading", name});
    return;
  }
  s.drawn.insert({"Shading", name});
  out_of(p)->op_sh(ctx, out_of(p), name, shade);
}

// A name in neither the old forms nor the new: the filter copies old names as it meets them.
void fresh_name(fz_context* ctx, CutState& s, pdf_obj* xobjects, char (&name)[32]) {
  pdf_obj* old = pdf_dict_get(ctx, s.resources, PDF_NAME(XObject));
  // The counter lives in the state, so names don't repeat within one stream. If the page already
  // has a Cut1, the first new form becomes Cut2.
  do std::snprintf(name, sizeof name, "Cut%d", ++s.form_names);
  while (pdf_dict_gets(ctx, xobjects, name) || pdf_dict_gets(ctx, old, name));
}

void op_Do_form(fz_context* ctx, pdf_processor* p, const char* name, pdf_obj* form, pdf_obj* page_resources) {
  CutState& s = state_of(p);
  pdf_processor* out = out_of(p);
  // A form starts with the colours in force where it is drawn, so they must be written before it.
  flush_patterns(ctx, p);
  // The form's own matrix applies first, then that of the place where it is drawn, giving the way
  // from its content to user space.
  fz_matrix ctm = fz_concat(pdf_dict_get_matrix(ctx, form, PDF_NAME(Matrix)), s.gs.ctm);
  // The hook answers null for a form to be drawn as it is, otherwise a replacement whose reference
  // is released here.
  pdf_obj* copy = s.hooks.form ? s.hooks.form(ctx, s.hooks.opaque, form, s.resources, ctm) : nullptr;
  if (!copy) {
    s.drawn.insert({"XObject", name});
    out->op_Do_form(ctx, out, name, form, page_resources);
    return;
  }
  char fresh[32];
  fz_try(ctx) {
    pdf_obj* xobjects = pdf_dict_get(ctx, s.new_resources, PDF_NAME(XObject));
    if (!xobjects) xobjects = pdf_dict_put_dict(ctx, s.new_resources, PDF_NAME(XObject), 4);
    fresh_name(ctx, s, xobjects, fresh);
    // The dictionary takes a reference of its own, so the drop below doesn't free the form. The
    // copy has a new name because the old one may still be drawn unchanged elsewhere.
    pdf_dict_puts(ctx, xobjects, fresh, copy);
    out->op_Do_form(ctx, out, fresh, copy, page_resources);
  }
  fz_always(ctx) pdf_drop_obj(ctx, copy);
  fz_catch(ctx) fz_rethrow(ctx);
  s.changed = true;
  s.dropped.insert({"XObject", name});
}

// ---- marked spans and their spellings

bool spelled(fz_context* ctx, pdf_obj* cooked) {
  // Each of these can repeat the text in words of its own: the replacement text, the description
  // and an abbreviation's expansion.
  return pdf_dict_get(ctx, cooked, PDF_NAME(ActualText)) || pdf_dict_get(ctx, cooked, PDF_NAME(Alt)) ||
         pdf_dict_get(ctx, cooked, PDF_NAME(E));
}

void op_BMC(fz_context* ctx, pdf_processor* p, const char* tag) {
  // Has no properties to look at, but needs an entry so that each EMC closes the right span.
  state_of(p).spans.push_back({nullptr, nullptr, false, 0, 0, tag});
  out_of(p)->op_BMC(ctx, out_of(p), tag);
}

void op_BDC(fz_context* ctx, pdf_processor* p, const char* tag, pdf_obj* raw, pdf_obj* cooked) {
  CutState& s = state_of(p);
  pdf_obj* props = cooked;
  // A property list may be given by name; it is then looked up in the old resources, which hold
  // all the names.
  if (pdf_is_name(ctx, props)) props = pdf_dict_get(ctx, pdf_dict_get(ctx, s.resources, PDF_NAME(Properties)), props);
  // Measured before and after the writer runs, so that start and end enclose exactly the opening's
  // bytes.
  size_t start = fz_buffer_storage(ctx, s.buffer, nullptr);
  s.spans.push_back({raw, props, s.watch && spelled(ctx, props), start, start, tag});
  // For a spelled span this waits for close_span, which knows whether the named list stays.
  if (pdf_is_name(ctx, raw) && !s.spans.back().spelled) s.drawn.insert({"Properties", pdf_to_name(ctx, raw)});
  out_of(p)->op_BDC(ctx, out_of(p), tag, raw, cooked);
  s.spans.back().end = fz_buffer_storage(ctx, s.buffer, nullptr);
}

bool lost_letters(const CutState& s, pdf_obj* raw) {
  // Compared by address: the watch and the cut see the same object, and two spans with equal lists
  // must not be confused.
  return std::find(s.watch->lost.begin(), s.watch->lost.end(), raw) != s.watch->lost.end();
}

// The span's opening again without its spellings, as the writer writes it.
std::string unspelled(fz_context* ctx, const SpelledSpan& span) {
  std::string text;
  // The original list may serve other spans, so the spellings are taken out of a copy.
  pdf_obj* dict = pdf_copy_dict(ctx, span.props);
  fz_buffer* buffer = nullptr;
  pdf_processor* writer = nullptr;
  fz_var(buffer);
  fz_var(writer);
  fz_try(ctx) {
    pdf_dict_del(ctx, dict, PDF_NAME(ActualText));
    pdf_dict_del(ctx, dict, PDF_NAME(Alt));
    pdf_dict_del(ctx, dict, PDF_NAME(E));
    buffer = fz_new_buffer(ctx, 64);
    // A small writer of its own, so the new opening has the form the real writer would give it.
    writer = pdf_new_buffer_processor(ctx, buffer, 0);
    writer->op_BDC(ctx, writer, span.tag.c_str(), dict, dict);
    pdf_close_processor(ctx, writer);
    unsigned char* data = nullptr;
    size_t size = fz_buffer_storage(ctx, buffer, &data);
    text.assign(reinterpret_cast<char*>(data), size);
  }
  fz_always(ctx) {
    pdf_drop_processor(ctx, writer);
    fz_drop_buffer(ctx, buffer);
    pdf_drop_obj(ctx, dict);
  }
  fz_catch(ctx) fz_rethrow(ctx);
  return text;
}

void close_span(fz_context* ctx, CutState& s) {
  SpelledSpan span = s.spans.back();
  s.spans.pop_back();
  if (!span.spelled) return;
  if (!lost_letters(s, span.raw)) {
    if (pdf_is_name(ctx, span.raw)) s.drawn.insert({"Properties", pdf_to_name(ctx, span.raw)});
    return;
  }
  // Only noted, as changing the buffer now would move the offsets of spans still open.
  s.splices.push_back({span.start, span.end, unspelled(ctx, span)});
  s.changed = true;
  // Written inline now: the named list, spelling and all, is no longer drawn from here.
  if (pdf_is_name(ctx, span.raw)) s.dropped.insert({"Properties", pdf_to_name(ctx, span.raw)});
}

void op_EMC(fz_context* ctx, pdf_processor* p) {
  CutState& s = state_of(p);
  // The watch stands earlier in the chain and records a loss before passing EMC on, so its list is
  // up to date here.
  if (!s.spans.empty()) close_span(ctx, s);
  out_of(p)->op_EMC(ctx, out_of(p));
}

void apply_splices(fz_context* ctx, CutState& s) {
  if (s.splices.empty()) return;
  // Nested spans close from the inside out, so the splices arrive with later starts first; the
  // copying below needs them in order. They don't overlap, as each covers an opening only.
  std::sort(s.splices.begin(), s.splices.end(), [](const Splice& a, const Splice& b) { return a.start < b.start; });
  unsigned char* data = nullptr;
  size_t size = fz_buffer_storage(ctx, s.buffer, &data);
  std::string whole(reinterpret_cast<char*>(data), size), spliced;
  size_t at = 0;
  for (const Splice& cut : s.splices) {
    // Copies up to the splice, puts in its text and goes on after it: "AABBCC" with [2, 4)
    // replaced by "x" gives "AAxCC".
    spliced.append(whole, at, cut.start - at);
    spliced += cut.text;
    at = cut.end;
  }
  spliced.append(whole, at, std::string::npos);
  fz_clear_buffer(ctx, s.buffer);
  fz_append_data(ctx, s.buffer, spliced.data(), spliced.size());
}

void prune_resources(fz_context* ctx, CutState& s) {
  for (const auto& [kind, name] : s.dropped) {
    // One remaining use is enough to keep the resource, whatever was cut elsewhere.
    if (s.drawn.count({kind, name})) continue;
    pdf_dict_dels(ctx, pdf_dict_gets(ctx, s.new_resources, kind.c_str()), name.c_str());
  }
}

// ---- the processors

void drop_cut(fz_context*, pdf_processor* p) { delete reinterpret_cast<CutProc*>(p)->state; }

// Replaces the operators the cut must see. It runs after forward_every_operator, so those not
// named here simply pass through.
void take_over(pdf_processor& super) {
  super.drop_processor = drop_cut;
  super.op_w = op_w;
  super.op_q = op_q;
  super.op_Q = op_Q;
  super.op_cm = op_cm;
  super.op_m = op_m;
  super.op_l = op_l;
  super.op_c = op_c;
  super.op_v = op_v;
  super.op_y = op_y;
  super.op_h = op_h;
  super.op_re = op_re;
  super.op_W = op_W;
  super.op_Wstar = op_Wstar;
  super.op_S = paint_op<Paint::S>;
  super.op_s = paint_op<Paint::s>;
  super.op_F = paint_op<Paint::F>;
  super.op_f = paint_op<Paint::f>;
  super.op_fstar = paint_op<Paint::fstar>;
  super.op_B = paint_op<Paint::B>;
  super.op_Bstar = paint_op<Paint::Bstar>;
  super.op_b = paint_op<Paint::b>;
  super.op_bstar = paint_op<Paint::bstar>;
  super.op_n = paint_op<Paint::n>;
  super.op_sh = op_sh;
  super.op_sc_pattern = op_sc_pattern;
  super.op_SC_pattern = op_SC_pattern;
  super.op_sc_shade = op_sc_shade;
  super.op_SC_shade = op_SC_shade;
  super.op_cs = colour_op<true, &pdf_processor::op_cs, const char*, fz_colorspace*>;
  super.op_CS = colour_op<false, &pdf_processor::op_CS, const char*, fz_colorspace*>;
  super.op_sc_color = colour_op<true, &pdf_processor::op_sc_color, int, float*>;
  super.op_SC_color = colour_op<false, &pdf_processor::op_SC_color, int, float*>;
  super.op_g = colour_op<true, &pdf_processor::op_g, float>;
  super.op_G = colour_op<false, &pdf_processor::op_G, float>;
  super.op_rg = colour_op<true, &pdf_processor::op_rg, float, float, float>;
  super.op_RG = colour_op<false, &pdf_processor::op_RG, float, float, float>;
  super.op_k = colour_op<true, &pdf_processor::op_k, float, float, float, float>;
  super.op_K = colour_op<false, &pdf_processor::op_K, float, float, float, float>;
  // Text and images are not cut here; they are taken over only so that waiting patterns are
  // written before them.
  super.op_Tj = drawing_op<&pdf_processor::op_Tj, char*, size_t>;
  super.op_TJ = drawing_op<&pdf_processor::op_TJ, pdf_obj*>;
  super.op_squote = drawing_op<&pdf_processor::op_squote, char*, size_t>;
  super.op_dquote = drawing_op<&pdf_processor::op_dquote, float, float, char*, size_t>;
  super.op_Do_image = drawing_op<&pdf_processor::op_Do_image, const char*, fz_image*>;
  super.op_BI = drawing_op<&pdf_processor::op_BI, fz_image*, const char*>;
  super.op_Do_form = op_Do_form;
  super.op_BMC = op_BMC;
  super.op_BDC = op_BDC;
  super.op_EMC = op_EMC;
}

// The watch before the filter: a spelled span that lost letters while it was open.
struct WatchProc {
  // First for the same reason as in CutProc: the callbacks cast to it.
  ChainLink link;
  WatchState* state;
};

WatchState& watch_of(pdf_processor* p) { return *reinterpret_cast<WatchProc*>(p)->state; }

void watch_BMC(fz_context* ctx, pdf_processor* p, const char* tag) {
  // A null entry keeps the stack in step with the EMCs.
  watch_of(p).open.push_back({nullptr, 0});
  Forward<decltype(pdf_processor::op_BMC)>::call<&pdf_processor::op_BMC>(ctx, p, tag);
}
void watch_BDC(fz_context* ctx, pdf_processor* p, const char* tag, pdf_obj* raw, pdf_obj* cooked) {
  WatchState& w = watch_of(p);
  // Remembers the count at the opening; more letters gone by the closing means some were lost
  // inside. A span without a spelling is kept as null and ignored.
  w.open.push_back({spelled(ctx, cooked) ? raw : nullptr, *w.letters_removed});
  Forward<decltype(pdf_processor::op_BDC)>::call<&pdf_processor::op_BDC>(ctx, p, tag, raw, cooked);
}
void watch_EMC(fz_context* ctx, pdf_processor* p) {
  WatchState& w = watch_of(p);
  if (!w.open.empty()) {
    auto [raw, letters] = w.open.back();
    w.open.pop_back();
    // Opened at 5 and closed at 7 means two letters went. Letters lost in an inner span count for
    // the outer one too, whose spelling covers them as well.
    if (raw && *w.letters_removed > letters) {
      // Kept so that the object stays alive and its address can't be given to another one while
      // the cut still compares by it.
      w.lost.push_back(pdf_keep_obj(ctx, raw));
    }
  }
  Forward<decltype(pdf_processor::op_EMC)>::call<&pdf_processor::op_EMC>(ctx, p);
}

void drop_watch(fz_context* ctx, pdf_processor* p) {
  WatchState* w = reinterpret_cast<WatchProc*>(p)->state;
  for (pdf_obj* raw : w->lost) pdf_drop_obj(ctx, raw);
  delete w;
}

}  // namespace

pdf_processor* new_drawing_cut(fz_context* ctx, pdf_processor* out, fz_buffer* buffer, const DrawingCutHooks& hooks,
                               fz_matrix ctm, pdf_obj* resources, pdf_obj* new_resources) {
  // MuPDF allocates the struct as raw memory, so the C++ state is made separately with new and
  // deleted in drop_cut.
  auto* proc = static_cast<CutProc*>(pdf_new_processor(ctx, sizeof(CutProc)));
  proc->link.next = out;
  proc->state = new CutState;
  CutState& s = *proc->state;
  s.hooks = hooks;
  s.buffer = buffer;
  s.resources = resources;
  s.new_resources = new_resources;
  s.gs.ctm = ctm;
  // Must come before take_over, or it would overwrite the operators set there.
  forward_every_operator(proc->link.super);
  take_over(proc->link.super);
  return &proc->link.super;
}

// To be called once the content has gone through and before the buffer is read. Spans left open
// are closed first, because that still adds splices and resource notes for the two steps after it.
// Answers whether anything was cut or respelled.
bool finish_drawing_cut(fz_context* ctx, pdf_processor* cut) {
  CutState& s = state_of(cut);
  while (!s.spans.empty()) close_span(ctx, s);
  apply_splices(ctx, s);
  prune_resources(ctx, s);
  return s.changed;
}

pdf_processor* new_span_watch(fz_context* ctx, pdf_processor* next, const int* letters_removed) {
  auto* proc = static_cast<WatchProc*>(pdf_new_processor(ctx, sizeof(WatchProc)));
  proc->link.next = next;
  // Holds only a pointer to the counter, which must outlive the watch.
  proc->state = new WatchState{letters_removed, {}, {}};
  forward_every_operator(proc->link.super);
  proc->link.super.drop_processor = drop_watch;
  proc->link.super.op_BMC = watch_BMC;
  proc->link.super.op_BDC = watch_BDC;
  proc->link.super.op_EMC = watch_EMC;
  return &proc->link.super;
}

void watch_spans_for(pdf_processor* cut, pdf_processor* watch) {
  // Set this before the content runs, as op_BDC looks for spellings only when a watch is there.
  // The cut borrows the state, so the watch must not be dropped before finish_drawing_cut.
  state_of(cut).watch = reinterpret_cast<WatchProc*>(watch)->state;
}

}  // namespace oz

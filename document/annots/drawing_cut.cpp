/*
 * Rewrites a page's content stream so that vector drawings no longer paint inside the given
 * rectangles. MuPDF's interpreter calls a custom processor for the operators it reads; text and
 * colour operators, among others, pass straight to a buffer writer, while path operators are held
 * in a shared state until a paint operator ends the path. The path is then replayed unchanged, cut
 * into pieces or dropped, depending on whether it meets an area. Matrix and line width are tracked
 * along the way, so that the test and the cuts each work in the right space. The finished buffer
 * replaces the page's Contents.
 */
#include "document/annots/drawing_cut.h"

#include <algorithm>
#include <cmath>

#include "document/mupdf/mu_context.h"
#include "document/mupdf/mu_pdf.h"

namespace oz {

namespace {

enum class Seg { m, l, c, v, y, h, re };
struct PathOp {
  Seg op;
  // Six because c, the longest operator, has three points. Shorter operators leave the rest at
  // zero.
  float v[6];
};

// The order matters: strokes() tests the range from B to bstar, so those four must stay together.
enum class Paint { S, s, F, f, fstar, B, Bstar, b, bstar, n };

struct GState {
  // Starting from the identity, points come out in the page's user space, where the areas are
  // given.
  fz_matrix ctm = fz_identity;
  float line_width = 1;
};

// Everything the processor keeps between calls; owned by cut_drawings.
struct CutState {
  std::vector<fz_rect> areas;
  // One entry for each q still open.
  std::vector<GState> saved;
  GState gs;
  std::vector<PathOp> path;
  fz_rect bounds = fz_empty_rect;  // of the path's points, user space
  int clip = 0;                    // 0 none, 1 W, 2 W*
  std::vector<fz_rect> pieces;     // scratch for cut rectangles
  std::vector<fz_point> lines;     // scratch for cut segments, in pairs
};

struct CutProc {
  // Must stay the first member: self() casts the pointer MuPDF passes to the callbacks back to the
  // whole CutProc.
  pdf_processor super;
  pdf_processor* out;
  CutState* state;
};

CutProc* self(pdf_processor* p) { return reinterpret_cast<CutProc*>(p); }

// Builds a callback that passes its operator on unchanged. The specialisation below takes the
// argument types from the callback's own pointer type, so one template fits every operator
// signature.
template <class Fn>
struct Forward;
template <class... A>
struct Forward<void (*)(fz_context*, pdf_processor*, A...)> {
  template <auto Member>
  static void call(fz_context* ctx, pdf_processor* p, A... a) {
    pdf_processor* out = self(p)->out;
    // The writer may have no handler for an operator, which is then left out.
    if (out->*Member) (out->*Member)(ctx, out, a...);
  }
};

// Rectangles that only share an edge do not meet, since their intersection has no width or no
// height.
bool meets(fz_rect a, fz_rect b) { return !fz_is_empty_rect(fz_intersect_rect(a, b)); }
bool axis_aligned(fz_matrix m) { return std::abs(m.b) < 1e-6f && std::abs(m.c) < 1e-6f; }

// Points are transformed when they are recorded, with the matrix in force at that moment.
void add_point(CutState& s, float x, float y) {
  fz_point p = fz_transform_point(fz_make_point(x, y), s.gs.ctm);
  s.bounds = fz_include_point_in_rect(s.bounds, p);
}

// Nothing is written yet: whether the path may stay is known only at its paint operator. Control
// points of curves count towards the bounds like end points, which is enough because a Bezier
// curve stays within the hull of its points.
void record(pdf_processor* p, Seg op, std::initializer_list<float> v) {
  CutState& s = *self(p)->state;
  PathOp entry{op, {}};
  std::copy(v.begin(), v.end(), entry.v);
  s.path.push_back(entry);
  for (size_t k = 0; k + 1 < v.size(); k += 2) add_point(s, entry.v[k], entry.v[k + 1]);
  if (op == Seg::re) add_point(s, entry.v[0] + entry.v[2], entry.v[1] + entry.v[3]);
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
// Only remembered here. paint() writes the clip operator after the path and before the paint
// operator, the place PDF requires.
void op_W(fz_context*, pdf_processor* p) { self(p)->state->clip = 1; }
void op_Wstar(fz_context*, pdf_processor* p) { self(p)->state->clip = 2; }

// Coordinates go out as they came in, because the cm operators before them have already reached
// the writer.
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

bool strokes(Paint p) { return p == Paint::S || p == Paint::s || (p >= Paint::B && p <= Paint::bstar); }

// The areas in the path's own space (the matrix is axis-aligned), grown by `grow` there.
std::vector<fz_rect> local_areas(const CutState& s, float grow) {
  // With a matrix that scales by 2, an area from x 20 to 40 becomes 10 to 20 in the path's space,
  // and a grow of 1 makes it 9 to 21.
  fz_matrix back = fz_invert_matrix(s.gs.ctm);
  std::vector<fz_rect> local;
  for (fz_rect a : s.areas) local.push_back(fz_expand_rect(fz_transform_rect(a, back), grow));
  return local;
}

// A rectangle less the areas, as at most four rectangles per area.
void subtract(std::vector<fz_rect>& pieces, fz_rect area) {
  // Cutting the area 40 10 60 30 out of 0 0 100 50 leaves 0 0 100 10 and 0 30 100 50 at full
  // width, then 0 10 40 30 and 60 10 100 30 beside the hole. The side pieces span only the height
  // of the overlap, so the four do not overlap each other.
  std::vector<fz_rect> next;
  for (fz_rect r : pieces) {
    fz_rect in = fz_intersect_rect(r, area);
    if (fz_is_empty_rect(in)) {
      next.push_back(r);
      continue;
    }
    if (r.y0 < in.y0) next.push_back({r.x0, r.y0, r.x1, in.y0});
    if (in.y1 < r.y1) next.push_back({r.x0, in.y1, r.x1, r.y1});
    if (r.x0 < in.x0) next.push_back({r.x0, in.y0, in.x0, in.y1});
    if (in.x1 < r.x1) next.push_back({in.x1, in.y0, r.x1, in.y1});
  }
  pieces.swap(next);
}

// Returns false, with nothing written, when the path is not a plain fill of rectangles. With f*
// more than one rectangle is refused, because overlapping ones leave holes under the even-odd
// rule. True means the fill is dealt with, even if nothing of it was left to paint.
bool cut_fill(fz_context* ctx, CutProc* p, Paint paint) {
  CutState& s = *p->state;
  if (!(paint == Paint::f || paint == Paint::F || (paint == Paint::fstar && s.path.size() == 1))) return false;
  for (const PathOp& o : s.path)
    if (o.op != Seg::re) return false;
  s.pieces.clear();
  for (const PathOp& o : s.path) s.pieces.push_back(fz_make_rect(o.v[0], o.v[1], o.v[0] + o.v[2], o.v[1] + o.v[3]));
  // A negative width or height is legal in re: "10 0 -5 5" spans x 10 to 5 and is sorted to 5 to
  // 10. Unsorted, it would count as empty and escape the cut.
  for (fz_rect& r : s.pieces) r = fz_make_rect(std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1));
  // Each area cuts the pieces left by the one before it.
  for (fz_rect a : local_areas(s, 0)) subtract(s.pieces, a);
  if (s.pieces.empty()) return true;
  for (fz_rect r : s.pieces) p->out->op_re(ctx, p->out, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
  emit_paint(ctx, p->out, Paint::f);
  return true;
}

// The parts of segment a-b outside the rectangle, appended to `kept` in pairs.
void segment_less(fz_point a, fz_point b, fz_rect r, std::vector<fz_point>& kept) {
  // The segment is a + t(b - a) with t from 0 to 1, and each side of the rectangle narrows the
  // range t0 to t1 that lies inside. From (0, 5) to (10, 5) against the rectangle 4 0 6 10, the
  // left side gives t0 = 0.4 and the right side t1 = 0.6, so (0, 5)-(4, 5) and (6, 5)-(10, 5) are
  // kept.
  float t0 = 0, t1 = 1, dx = b.x - a.x, dy = b.y - a.y;
  const float p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x - r.x0, r.x1 - a.x, a.y - r.y0, r.y1 - a.y};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) t0 = 2;  // parallel and outside: misses
      continue;
    }
    float t = q[k] / p[k];
    if (p[k] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  // No stretch lies inside, so the segment stays whole; touching at a single point counts as a
  // miss.
  if (t0 >= t1) {
    kept.insert(kept.end(), {a, b});
    return;
  }
  // A segment wholly inside has t0 = 0 and t1 = 1, so neither part is added and it disappears.
  if (t0 > 0) kept.insert(kept.end(), {a, fz_make_point(a.x + dx * t0, a.y + dy * t0)});
  if (t1 < 1) kept.insert(kept.end(), {fz_make_point(a.x + dx * t1, a.y + dy * t1), b});
}

// The path as straight segments in pairs; false when it has curves.
bool as_segments(const std::vector<PathOp>& path, bool close_all, std::vector<fz_point>& out) {
  fz_point start{}, at{};
  bool open = false;
  auto close = [&] {
    // A subpath already back at its start gets no closing side of zero length.
    if (open && (at.x != start.x || at.y != start.y)) out.insert(out.end(), {at, start});
    at = start;
  };
  for (const PathOp& o : path) {
    const float* v = o.v;
    switch (o.op) {
      case Seg::m:
        if (close_all) close();
        start = at = fz_make_point(v[0], v[1]);
        open = true;
        break;
      case Seg::l: {
        fz_point to = fz_make_point(v[0], v[1]);
        out.insert(out.end(), {at, to});
        at = to;
        break;
      }
      case Seg::h: close(); break;
      case Seg::re: {
        fz_point c[4] = {{v[0], v[1]}, {v[0] + v[2], v[1]}, {v[0] + v[2], v[1] + v[3]}, {v[0], v[1] + v[3]}};
        for (int k = 0; k < 4; ++k) out.insert(out.end(), {c[k], c[(k + 1) % 4]});
        start = at = c[0];
        // All four sides are already out, so a following h must not add another.
        open = false;
        break;
      }
      default: return false;
    }
  }
  if (close_all) close();
  return true;
}

// Like cut_fill, false means that nothing was written. Paths with curves and the operators that
// fill and stroke at once are refused.
bool cut_stroke(fz_context* ctx, CutProc* p, Paint paint) {
  CutState& s = *p->state;
  if (paint != Paint::S && paint != Paint::s) return false;
  std::vector<fz_point> segments;
  if (!as_segments(s.path, paint == Paint::s, segments)) return false;
  // The pen reaches half a line width to each side: with width 4, an area from x 10 to 20 removes
  // the centre line from 8 to 22. The width needs no scaling, because both it and the local areas
  // are in the path's space.
  for (fz_rect a : local_areas(s, s.gs.line_width / 2)) {
    s.lines.clear();
    for (size_t k = 0; k + 1 < segments.size(); k += 2) segment_less(segments[k], segments[k + 1], a, s.lines);
    segments.swap(s.lines);
  }
  if (segments.empty()) return true;
  // Each kept part becomes a subpath of its own. They are painted with S even when the path came
  // with s, since closing a part would draw a line back over it.
  for (size_t k = 0; k + 1 < segments.size(); k += 2) {
    p->out->op_m(ctx, p->out, segments[k].x, segments[k].y);
    p->out->op_l(ctx, p->out, segments[k + 1].x, segments[k + 1].y);
  }
  emit_paint(ctx, p->out, Paint::S);
  return true;
}

bool meets_an_area(const CutState& s, fz_rect bounds) {
  for (fz_rect a : s.areas)
    if (meets(bounds, a)) return true;
  return false;
}

// The end of every path, n included. A path clear of the areas is replayed as it was; one that
// meets an area is cut if possible.
void paint(fz_context* ctx, pdf_processor* proc, Paint how) {
  CutProc* p = self(proc);
  CutState& s = *p->state;
  fz_rect bounds = s.bounds;
  // The bounds are in page space, so here the width does need the matrix: width 2 under a scale of
  // 3 adds 1 * 3 = 3 on each side.
  if (strokes(how)) bounds = fz_expand_rect(bounds, s.gs.line_width / 2 * fz_matrix_expansion(s.gs.ctm));
  bool hit = meets_an_area(s, bounds);
  if (!hit || s.clip) {
    // A clip draws nothing itself: it is kept, and only its painting goes.
    replay(ctx, p->out, s.path);
    if (s.clip == 1) p->out->op_W(ctx, p->out);
    if (s.clip == 2) p->out->op_Wstar(ctx, p->out);
    emit_paint(ctx, p->out, hit ? Paint::n : how);
  } else if (axis_aligned(s.gs.ctm)) {
    // When both refuse, nothing has been written and the whole path is gone.
    if (!cut_fill(ctx, p, how)) cut_stroke(ctx, p, how);
  }
  // The next path must start clean, or it would inherit these points, bounds and clip.
  s.path.clear();
  s.bounds = fz_empty_rect;
  s.clip = 0;
}

// The callbacks carry no operator name, so each paint operator gets its own instance.
template <Paint How>
void paint_op(fz_context* ctx, pdf_processor* p) {
  paint(ctx, p, How);
}

// Kept for the cuts as well as passed on; q and Q save and restore it with the matrix.
void op_w(fz_context* ctx, pdf_processor* p, float width) {
  self(p)->state->gs.line_width = width;
  self(p)->out->op_w(ctx, self(p)->out, width);
}
void op_q(fz_context* ctx, pdf_processor* p) {
  CutState& s = *self(p)->state;
  s.saved.push_back(s.gs);
  self(p)->out->op_q(ctx, self(p)->out);
}
void op_Q(fz_context* ctx, pdf_processor* p) {
  CutState& s = *self(p)->state;
  // A Q without its q leaves the tracked state as it is; the operator is still passed on.
  if (!s.saved.empty()) {
    s.gs = s.saved.back();
    s.saved.pop_back();
  }
  self(p)->out->op_Q(ctx, self(p)->out);
}
void op_cm(fz_context* ctx, pdf_processor* p, float a, float b, float c, float d, float e, float f) {
  CutState& s = *self(p)->state;
  // The new matrix applies before the old one: after a scale of 2, a cm that moves by 10 shifts
  // points by 20 in page space.
  s.gs.ctm = fz_concat(fz_make_matrix(a, b, c, d, e, f), s.gs.ctm);
  self(p)->out->op_cm(ctx, self(p)->out, a, b, c, d, e, f);
}
void op_sh(fz_context* ctx, pdf_processor* p, const char* name, fz_shade* shade) {
  CutState& s = *self(p)->state;
  // A shading has no path to cut, so it is left out whole.
  if (meets_an_area(s, fz_bound_shade(ctx, shade, s.gs.ctm))) return;
  self(p)->out->op_sh(ctx, self(p)->out, name, shade);
}

#define OZ_FORWARD(op) proc->super.op = Forward<decltype(pdf_processor::op)>::call<&pdf_processor::op>

// The operators that need no check. Those that build, clip or paint paths, and w, q, Q, cm and sh,
// are set by take_over_paths instead. An operator set in neither function stays null and drops out
// of the rewritten stream.
void forward_all(CutProc* proc) {
  OZ_FORWARD(op_j); OZ_FORWARD(op_J); OZ_FORWARD(op_M); OZ_FORWARD(op_d); OZ_FORWARD(op_ri); OZ_FORWARD(op_i);
  OZ_FORWARD(op_gs_begin); OZ_FORWARD(op_gs_BM); OZ_FORWARD(op_gs_ca); OZ_FORWARD(op_gs_CA);
  OZ_FORWARD(op_gs_SMask); OZ_FORWARD(op_gs_end);
  OZ_FORWARD(op_BT); OZ_FORWARD(op_ET); OZ_FORWARD(op_Tc); OZ_FORWARD(op_Tw); OZ_FORWARD(op_Tz);
  OZ_FORWARD(op_TL); OZ_FORWARD(op_Tf); OZ_FORWARD(op_Tr); OZ_FORWARD(op_Ts); OZ_FORWARD(op_Td);
  OZ_FORWARD(op_TD); OZ_FORWARD(op_Tm); OZ_FORWARD(op_Tstar); OZ_FORWARD(op_TJ); OZ_FORWARD(op_Tj);
  OZ_FORWARD(op_squote); OZ_FORWARD(op_dquote); OZ_FORWARD(op_d0); OZ_FORWARD(op_d1);
  OZ_FORWARD(op_CS); OZ_FORWARD(op_cs); OZ_FORWARD(op_SC_pattern); OZ_FORWARD(op_sc_pattern);
  OZ_FORWARD(op_SC_shade); OZ_FORWARD(op_sc_shade); OZ_FORWARD(op_SC_color); OZ_FORWARD(op_sc_color);
  OZ_FORWARD(op_G); OZ_FORWARD(op_g); OZ_FORWARD(op_RG); OZ_FORWARD(op_rg); OZ_FORWARD(op_K); OZ_FORWARD(op_k);
  OZ_FORWARD(op_BI); OZ_FORWARD(op_Do_image); OZ_FORWARD(op_Do_form);
  OZ_FORWARD(op_MP); OZ_FORWARD(op_DP); OZ_FORWARD(op_BMC); OZ_FORWARD(op_BDC); OZ_FORWARD(op_EMC);
  OZ_FORWARD(op_BX); OZ_FORWARD(op_EX); OZ_FORWARD(op_gs_OP); OZ_FORWARD(op_gs_op); OZ_FORWARD(op_gs_OPM);
  OZ_FORWARD(op_gs_UseBlackPtComp); OZ_FORWARD(op_END);
}

#undef OZ_FORWARD

void take_over_paths(pdf_processor& super) {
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
}

}  // namespace

void cut_drawings(pdf_page* page, const std::vector<fz_rect>& areas) {
  if (areas.empty()) return;
  // Lives outside the fz_try, because an error there jumps over C++ destructors within it.
  CutState state;
  state.areas = areas;
  mu_try([&](fz_context* ctx) noexcept {
    pdf_document* doc = page->doc;
    fz_buffer* buffer = nullptr;
    pdf_processor* out = nullptr;
    CutProc* cut = nullptr;
    pdf_obj* stream = nullptr;
    // These are assigned inside fz_try and read after a possible jump out of it; fz_var keeps
    // their values reliable.
    fz_var(buffer);
    fz_var(out);
    fz_var(cut);
    fz_var(stream);
    fz_try(ctx) {
      buffer = fz_new_buffer(ctx, 4096);
      out = pdf_new_buffer_processor(ctx, buffer, 0);
      cut = static_cast<CutProc*>(pdf_new_processor(ctx, sizeof(CutProc)));
      cut->out = out;
      cut->state = &state;
      forward_all(cut);
      take_over_paths(cut->super);
      // The resources and contents are borrowed from the page, so neither is dropped below.
      pdf_obj* resources = pdf_page_resources(ctx, page);
      pdf_obj* contents = pdf_page_contents(ctx, page);
      pdf_process_contents(ctx, &cut->super, doc, resources, contents, nullptr);
      // Lets the writer finish its output before the buffer is stored.
      pdf_close_processor(ctx, out);
      stream = pdf_add_stream(ctx, doc, buffer, nullptr, 0);
      // The page gets a new stream, in place of one stream or an array of them; the old stream
      // objects are not edited. Nothing before this line changes the page's own entries.
      pdf_dict_put(ctx, page->obj, PDF_NAME(Contents), stream);
    }
    // Runs on success and on failure. Whatever was not reached is still null, which the drop calls
    // accept, and the page holds its own reference to the stream.
    fz_always(ctx) {
      pdf_drop_obj(ctx, stream);
      pdf_drop_processor(ctx, cut ? &cut->super : nullptr);
      pdf_drop_processor(ctx, out);
      fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx) fz_rethrow(ctx);
  });
}

}  // namespace oz

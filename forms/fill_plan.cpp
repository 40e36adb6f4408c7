/*
 * Lists the places in the open document that can be filled and the value each would get, changing
 * nothing. Under the lock, read_page gathers each page into PagesRead: its form boxes or, when it
 * has none, its printed labels with room beside them. With the lock released, ask_ai may match
 * boxes the label rules left over. Last, the saved details are turned into values and the records
 * are put out in page order, in the shape fill_apply takes back.
 */
#include <algorithm>
#include <optional>

#include "ai/utf8.h"
#include "base/errors.h"
#include "base/text.h"
#include "document/mupdf/mu_pdf.h"
#include "document/table_finder.h"
#include "document/tables/segments.h"
#include "document/text/page_text.h"
#include "editing/edit_coords.h"
#include "forms/ai_outcome.h"
#include "forms/decide.h"
#include "forms/details.h"
#include "forms/fill_calls.h"
#include "forms/fill_values.h"
#include "forms/form_page.h"
#include "forms/label_rules.h"
#include "shell/bridge/bridge.h"

namespace oz::forms {

namespace {

struct FieldItem {
  int page;
  FormBox box;
  std::string label, near;
  // `match` is a detail key and `source` says who found it, "rule" or "ai"; both stay empty for a
  // box nothing matched.
  std::optional<std::string> match, source;
  Record rect;  // display points, as the page was read
};

struct PaperItem {
  int page;
  PaperSlot slot;
  std::string match;
};

// Where each item is kept, in plan order: page by page.
struct Slot {
  // True when `index` counts into PagesRead::fields, false when it counts into PagesRead::paper.
  bool field;
  size_t index;
};

// `order` refers to the other two by index, so those may be appended to but not sorted or thinned
// out. Nothing here points into the document, which lets fill_plan use it after the lock is gone.
struct PagesRead {
  std::vector<FieldItem> fields;
  std::vector<PaperItem> paper;
  std::vector<Slot> order;
};

Rect shown(const PdfModel& model, int i, const Rect& page_rect) { return model.rect_to_canvas(i, page_rect); }

// The order of the labels is their priority: the first one that matches a rule decides.
std::optional<std::string> first_match(std::initializer_list<std::string> labels) {
  for (const std::string& l : labels)
    if (auto m = match_label(l)) return m;
  return std::nullopt;
}

// The page's drawn lines as shown (a turned page turns them).
PageRules page_rules(const PdfModel& model, int i, pdf_page* page) {
  tables::PageSegments segments;
  try {
    segments = tables::collect_segments(page);
  } catch (const TableFinderError&) {
    return {};  // a drawing of that many lines is no printed form
  }
  PageRules rules;
  auto keep = [&](double x0, double y0, double x1, double y1) {
    Rect r = shown(model, i, {x0, y0, x1, y1});
    (r.y1 - r.y0 < r.x1 - r.x0 ? rules.horizontal : rules.vertical).push_back(r);
  };
  // A segment may run either way, so its ends are put in order first; keep compares width and
  // height and needs x0 <= x1 and y0 <= y1.
  for (const auto& s : segments.horizontal) keep(std::min(s.from, s.to), s.at, std::max(s.from, s.to), s.at);
  for (const auto& s : segments.vertical) keep(s.at, std::min(s.from, s.to), s.at, std::max(s.from, s.to));
  return rules;
}

void read_page(PdfModel& model, int i, PagesRead& out) {
  pdf_page* page = model.hold_page(i);
  std::vector<FormBox> boxes = form_boxes(model, i, page);
  std::vector<ShownWord> words;
  for (const Word& w : page_words(read_page_text(page))) words.push_back({shown(model, i, w.rect), w.text});
  if (!boxes.empty()) {
    for (FormBox& box : boxes) {
      // Left out of the plan, yet still counted as a box: a page with nothing but read-only boxes
      // isn't searched for printed labels.
      if (box.read_only) continue;
      FieldItem item{i, std::move(box), "", "", std::nullopt, std::nullopt, Record()};
      // `box` has been moved from by now, so everything below reads item.box.
      item.rect = display_rect(model, i, model.frame(i).rect_to_page(item.box.rect));
      item.near = near_text(words, item.box.rect);
      // The label shown prefers the tooltip, then the nearby words, then the field's name. The
      // match below tries the nearby words first, so label and match can come from different
      // texts.
      item.label = !trimmed(item.box.tooltip).empty() ? trimmed(item.box.tooltip)
                   : !item.near.empty()              ? item.near
                                                     : item.box.name;
      item.match = first_match({item.near, item.box.tooltip, name_as_words(item.box.name)});
      if (item.match) item.source = "rule";
      out.order.push_back({true, out.fields.size()});
      out.fields.push_back(std::move(item));
    }
    return;
  }
  // These words arrive in page coordinates and are turned into display points, so that they agree
  // with `words`, the rules and the page width given to paper_slots.
  std::vector<PageLine> lines = page_lines(page);
  for (PageLine& line : lines)
    for (LineWord& w : line.words) w.rect = shown(model, i, w.rect);
  for (PaperSlot& slot : paper_slots(lines, words, page_rules(model, i, page), model.shown_size(i).w)) {
    // Relies on paper_slots offering only labels match_label knows, as the result is read without
    // a test. It must also come before the slot is moved away.
    std::string match = *match_label(slot.label);
    out.order.push_back({false, out.paper.size()});
    out.paper.push_back({i, std::move(slot), match});
  }
}

// An exact match wins over one that differs in ASCII case, and the box's own spelling is returned:
// "france" gives "France". No match gives an empty text; a box without choices takes the value as
// it is.
std::string choice_value(const FormBox& box, const std::string& value) {
  if (box.choices.empty()) return value;
  for (const std::string& c : box.choices)
    if (c == value) return c;
  std::string lower = ascii_lower(value);
  for (const std::string& c : box.choices)
    if (ascii_lower(c) == lower) return c;
  return "";
}

// `xref` and `match` are what fill_apply later uses to find the widget and to fit the text. An
// unmatched box is still listed, with a null match and an empty value.
Record field_record(const FieldItem& f, const Record& details) {
  std::string value;
  if (f.match) value = choice_value(f.box, value_for(*f.match, details, f.label, f.box.maxlen));
  Record choices = Record::array();
  for (const std::string& c : f.box.choices) choices.push_back(c);
  auto opt = [](const std::optional<std::string>& v) { return v ? Record(*v) : Record(); };
  return {{"kind", "field"},
          {"page", f.page},
          {"xref", f.box.xref},
          {"label", f.label},
          {"near", f.near},
          {"name", f.box.name},
          {"match", opt(f.match)},
          {"source", opt(f.source)},
          {"current", f.box.current},
          {"maxlen", f.box.maxlen},
          {"rect", f.rect},
          {"choices", choices},
          {"value", value}};
}

// The boxes the rules left, never one that is never filled, asked of the AI by their labels.
AiOutcome ask_ai(std::vector<FieldItem>& fields) {
  AiOutcome out;
  std::vector<AskedBox> asked;
  std::vector<size_t> asked_index;
  for (size_t k = 0; k < fields.size(); ++k) {
    const FieldItem& f = fields[k];
    if (f.match || (f.near.empty() && f.label.empty())) continue;
    if (never_filled(f.label) || never_filled(f.near)) continue;
    asked.push_back({f.box.xref, f.label, f.near});
    // Answers are looked up for these boxes alone, so an xref that wasn't asked about changes
    // nothing.
    asked_index.push_back(k);
  }
  if (asked.empty()) return out;
  try {
    auto matches = ai_match_labels(asked);
    // Without an answer `used` stays false, and the plan doesn't claim the AI's help.
    if (!matches) return out;
    out.used = true;
    for (size_t k : asked_index) {
      auto it = matches->find(fields[k].box.xref);
      if (it == matches->end() || it->second.empty()) continue;
      fields[k].match = it->second;
      fields[k].source = "ai";
    }
  } catch (const UserError& e) {
    out.note = e.what();
  } catch (const std::exception&) {
    // A time-out or an answer that isn't JSON: the rules' matches stand.
    out.note = "The AI couldn't match the remaining boxes this time - the boxes matched by their labels are filled.";
  }
  return out;
}

}  // namespace

Record fill_plan(Bridge& bridge, const Args& args) {
  args.at_most(1);
  bool use_ai = args.flag_or(0, true);
  Record details = load_details();
  PagesRead read;
  {
    // Held only while the pages are read, so the wait for the AI below doesn't block other users
    // of the lock.
    auto held = bridge.lock();
    PdfModel& model = bridge.need_doc();
    for (int i = 0; i < model.page_count(); ++i) read_page(model, i, read);
    model.release_held_page();
  }

  auto [ai_used, ai_note] = use_ai ? ask_ai(read.fields) : AiOutcome{};
  Record out_items = Record::array();
  for (const Slot& o : read.order) {
    if (o.field) {
      out_items.push_back(field_record(read.fields[o.index], details));
    } else {
      // A printed slot has no maximum length, hence the 0. Its `at` is in display points, which
      // fill_paper turns back into page coordinates.
      const PaperItem& p = read.paper[o.index];
      out_items.push_back({{"kind", "paper"},
                           {"page", p.page},
                           {"label", p.slot.label},
                           {"match", p.match},
                           {"at", Record::array({round2(p.slot.at.x), round2(p.slot.at.y)})},
                           {"size", p.slot.size},
                           {"value", value_for(p.match, details, p.slot.label, 0)}});
    }
  }
  return {{"items", out_items},
          {"details_saved", any_detail(details)},
          {"ai_used", ai_used},
          {"ai_note", ai_note},
          {"describe", describe_record()},
          {"paper", !read.paper.empty()}};
}

}  // namespace oz::forms

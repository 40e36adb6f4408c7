// What one page of a form offers for filling: its text and choice boxes with the words
// printed near them, or, on a page without such boxes, its printed labels with room beside
// them. Everything in display points.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "document/model/pdf_model.h"
#include "document/text/page_lines.h"

namespace oz::forms {

struct ShownWord {
  Rect rect;
  std::string text;
};

struct FormBox {
  int xref = 0;
  bool read_only = false;
  std::string tooltip, name, current;
  int maxlen = 0;
  Rect rect;
  std::vector<std::string> choices;  // shown values
  std::vector<std::string> exports;  // their export values, index for index
};

struct PaperSlot {
  std::string label;
  Point at;
  double size = 0;
};

// The page's text and choice boxes (check boxes, radio buttons, lists and signatures left out).
std::vector<FormBox> form_boxes(const PdfModel& model, int i, pdf_page* page);

// The printed words left of the box, else above it; the last 80 characters.
std::string near_text(const std::vector<ShownWord>& words, const Rect& box);

// The page's drawn straight lines as shown: a horizontal one is a rect of no height, a
// vertical one of no width.
struct PageRules {
  std::vector<Rect> horizontal, vertical;
};

// The page's lines with room to write a detail, each with the label it answers.
std::vector<PaperSlot> paper_slots(const std::vector<PageLine>& lines, const std::vector<ShownWord>& words,
                                   const PageRules& rules, double page_width);

}  // namespace oz::forms

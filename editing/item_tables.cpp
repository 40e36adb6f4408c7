/*
 * Turns annotation types and stamp subjects into the words the page shows, and tells which actions
 * a type allows. Two constant tables hold the words and are searched in order. annot_kind joins
 * them: a stamp goes by its subject, other types by the type table, and what is left by MuPDF's
 * own name. The permission tests are separate short lists, so a new type has to be added to each
 * list that should accept it.
 */
#include "editing/item_tables.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace oz {

namespace {

constexpr std::pair<enum pdf_annot_type, const char*> ANNOT_NAMES[] = {
    {PDF_ANNOT_HIGHLIGHT, "highlight"}, {PDF_ANNOT_UNDERLINE, "underline"}, {PDF_ANNOT_STRIKE_OUT, "strike-through"},
    {PDF_ANNOT_SQUIGGLY, "squiggle"},   {PDF_ANNOT_INK, "drawing"},         {PDF_ANNOT_SQUARE, "box"},
    {PDF_ANNOT_CIRCLE, "ellipse"},      {PDF_ANNOT_LINE, "line"},           {PDF_ANNOT_FREE_TEXT, "text box"},
    {PDF_ANNOT_TEXT, "note"},           {PDF_ANNOT_STAMP, "stamp"}};

// Subjects match exactly, capitals included: "signature" in lower case is no known subject.
constexpr std::pair<const char*, const char*> STAMP_KINDS[] = {
    {"Signature", "signature"}, {"Initials", "initials"}, {"Picture", "picture"}, {"Mark", "mark"}};

template <class T>
bool one_of(enum pdf_annot_type type, std::initializer_list<T> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

std::string annot_table_name(enum pdf_annot_type type) {
  for (const auto& [t, name] : ANNOT_NAMES)
    if (t == type) return name;
  return "";
}

std::string capitalised(std::string name) {
  // The cast matters: toupper is undefined for a negative char, which a byte of a non-ASCII name
  // can be.
  if (!name.empty()) name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

std::string stamp_kind(const std::string& subject) {
  for (const auto& [s, name] : STAMP_KINDS)
    if (subject == s) return name;
  return "";
}

std::string annot_kind(pdf_annot* annot) {
  enum pdf_annot_type type = PDF_ANNOT_UNKNOWN;
  const char* subject = nullptr;
  const char* type_name = nullptr;
  mu_try([&](fz_context* ctx) noexcept {
    type = pdf_annot_type(ctx, annot);
    subject = pdf_to_text_string(ctx, pdf_dict_gets(ctx, pdf_annot_obj(ctx, annot), "Subj"));
    type_name = pdf_string_from_annot_type(ctx, type);
  });
  if (type == PDF_ANNOT_STAMP) {
    // Stamps return from this branch, so annot_kind never takes "stamp" from the type table.
    // annot_table_name alone does, and calls a signature a "stamp" too.
    for (const auto& [s, name] : STAMP_KINDS)
      if (subject && std::string(subject) == s) return name;
    return "stamp";
  }
  std::string name = annot_table_name(type);
  if (!name.empty()) return name;
  name = type_name ? type_name : "";
  // For example, a polygon is not in the table, so MuPDF's "Polygon" comes out as "polygon".
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return name;
}

bool is_markup(enum pdf_annot_type type) {
  return one_of(type, {PDF_ANNOT_HIGHLIGHT, PDF_ANNOT_UNDERLINE, PDF_ANNOT_STRIKE_OUT, PDF_ANNOT_SQUIGGLY});
}

// Drawings, lines and markups are left out, so annot_move refuses them.
bool is_movable(enum pdf_annot_type type) {
  return one_of(type, {PDF_ANNOT_FREE_TEXT, PDF_ANNOT_TEXT, PDF_ANNOT_SQUARE, PDF_ANNOT_CIRCLE, PDF_ANNOT_STAMP});
}

bool is_text_annot(enum pdf_annot_type type) { return one_of(type, {PDF_ANNOT_FREE_TEXT, PDF_ANNOT_TEXT}); }

bool is_resizable(enum pdf_annot_type type) {
  return one_of(type, {PDF_ANNOT_STAMP, PDF_ANNOT_SQUARE, PDF_ANNOT_CIRCLE, PDF_ANNOT_FREE_TEXT});
}

}  // namespace oz

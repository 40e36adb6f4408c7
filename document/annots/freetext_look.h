// Our own appearance for text boxes: MuPDF 1.21 draws FreeText only in regular Helvetica,
// Times and Courier and falls back to Helvetica for the bold faces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

inline constexpr double TEXTBOX_PAD = 3;
inline constexpr double TEXTBOX_LEADING = 1.3;

// Whether the annotation is a text box whose face is one of the built-in six.
bool has_builtin_freetext_face(pdf_annot* annot);

// Writes the normal appearance from the box's text, face, size, colour, border and /Rotate,
// so the text reads upright as the page is shown.
void write_freetext_look(pdf_annot* annot);

// Whether Helvetica as a simple font lacks some of the text's letters (MuPDF's own widget
// look would drop them).
bool builtin_face_lacks(const std::string& text);
// One face for all the texts of a fill that Helvetica lacks letters of, cut to their letters
// once and without touching a document (cutting a Chinese face is slow), embedded once.
class SharedBoxFace {
 public:
  explicit SharedBoxFace(const std::vector<std::string>& texts);
  ~SharedBoxFace();
  SharedBoxFace(const SharedBoxFace&) = delete;
  SharedBoxFace& operator=(const SharedBoxFace&) = delete;

 private:
  friend void write_widget_text_look(pdf_annot*, const std::string&, SharedBoxFace*);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A text box's look (inside its border and background) showing the text in a face that has
// its letters, embedded as a subset: the shared face when given (it must hold the text).
void write_widget_text_look(pdf_annot* widget, const std::string& text, SharedBoxFace* shared = nullptr);

// The text cut at line breaks (one empty line for empty text).
std::vector<std::string> lines_of(const std::string& text);

}  // namespace oz

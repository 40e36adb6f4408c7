// The look of a text or choice box whose value Helvetica can't write: the value laid out by the
// layout writer (shaped, in visual order, every letter embedded and reading back), placed in
// the box as its /DA, /Q and flags ask.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

// Whether Helvetica as a simple font lacks some of the text's letters (MuPDF's own widget
// look would drop them).
bool builtin_face_lacks(const std::string& text);

class ValuePictures;

// The values of a fill that Helvetica lacks letters of, laid out once for all its boxes and
// without touching a document (cutting a Chinese face is slow).
class SharedBoxFace {
 public:
  explicit SharedBoxFace(const std::vector<std::string>& texts);
  ~SharedBoxFace();
  SharedBoxFace(const SharedBoxFace&) = delete;
  SharedBoxFace& operator=(const SharedBoxFace&) = delete;

 private:
  friend void write_widget_text_look(pdf_annot*, const std::string&, SharedBoxFace*);
  std::unique_ptr<ValuePictures> pictures_;
};

// A text or combo box's look (inside its border and background) showing the text; the shared
// pictures are used when they hold the text in the box's style.
void write_widget_text_look(pdf_annot* widget, const std::string& text, SharedBoxFace* shared = nullptr);

}  // namespace oz

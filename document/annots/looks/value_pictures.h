// Form box values drawn by the layout writer: shaped, right-to-left runs in visual order, every
// letter from a face that has it (the box's own embedded face first), embedded as a subset
// that reads back as the letters. Each value is a form picture at a nominal size, placed and
// scaled by the box's look.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

inline constexpr float VALUE_NOMINAL_SIZE = 12;

struct ValueStyle {
  std::string family = "sans-serif";  // a CSS generic family
  bool bold = false;
  float rgb[3] = {0, 0, 0};
  float wrap = 0;       // the width lines break at, at the nominal size; 0: one line
  int align = 0;        // of wrapped lines: 0 left, 1 centre, 2 right
  std::string program;  // the box's own font program, used for the letters it has
  bool operator==(const ValueStyle& o) const;
};

struct ValuePicture {
  ObjPtr form;       // a form XObject of the target document
  float w = 0, h = 0;  // its size at the nominal size: the ink's width, the lines' height
  float baseline = VALUE_NOMINAL_SIZE;  // its first line's baseline down from its top
};

class ValuePictures {
 public:
  struct Wanted {
    std::string text;
    ValueStyle style;
  };
  // Lays every value out in one go (fonts are cut and subset once for all); touches no
  // document of the caller's.
  explicit ValuePictures(const std::vector<Wanted>& wanted);
  ~ValuePictures();
  ValuePictures(const ValuePictures&) = delete;
  ValuePictures& operator=(const ValuePictures&) = delete;

  // The index of the value in this style, or -1.
  int find(const std::string& text, const ValueStyle& style) const;
  // Value k's width and height at the nominal size, as its picture's.
  std::pair<float, float> size(int k) const;
  // Value k's first baseline down from its top, at the nominal size.
  float baseline(int k) const { return baselines_.at(size_t(k)); }
  // Value k as a form of `doc`; the fonts are copied into a document once.
  ValuePicture picture(pdf_document* doc, int k);

 private:
  std::vector<Wanted> wanted_;
  std::vector<fz_rect> sizes_;
  std::vector<float> baselines_;
  DocPtr laid_;
  pdf_document* target_ = nullptr;
  GraftMapPtr map_;
};

}  // namespace oz

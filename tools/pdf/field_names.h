// Form fields of pages copied from several files: copies of one form would share their
// names, and so their values, in the joined file.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

// Told the pages of the joined file in order, a file's at a time: the widgets of each added
// file named like a widget of an earlier page are renamed "name (2)", "name (3)"..., every
// widget of one name the same way. Each page is walked once.
class FieldNamer {
 public:
  void add_pages(const std::vector<pdf_obj*>& pages);

 private:
  std::set<std::string> taken_;  // the widget names on the pages so far
};

}  // namespace oz

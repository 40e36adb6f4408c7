// Bookmarks and internal links that come along when pages are copied into a new PDF. Page
// copies alone keep neither: links lose their targets and the outline stays behind.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

class NavigationCarrier {
 public:
  explicit NavigationCarrier(pdf_document* dst);
  ~NavigationCarrier();
  NavigationCarrier(const NavigationCarrier&) = delete;
  NavigationCarrier& operator=(const NavigationCarrier&) = delete;

  // src's pages `pages` (in the order copied) are dst's pages from `first_dst` on. Links and
  // outline entries whose targets came along are kept, the rest left out; named destinations
  // get `name_prefix` before their names. With a title, src's entries go under one entry of
  // that title leading to its first page. Answers dst's page objects from `first_dst` on.
  std::vector<pdf_obj*> carry(pdf_document* src, const std::vector<int>& pages, int first_dst, const std::string& title,
             const std::string& name_prefix);

  // Writes the named destinations; an outline of nothing but titled entries is left out.
  void finish();

 private:
  struct Source;
  struct Kept {
    int items = 0;    // entries kept at this level
    int visible = 0;  // entries shown at and below this level
  };

  pdf_obj* carried_destination(Source& from, pdf_obj* destination);
  pdf_obj* explicit_destination(Source& from, pdf_obj* destination);
  void relink_page(Source& from, pdf_obj* src_page, pdf_obj* dst_page);
  // Copies the entries from `first` on under `parent`, after `after` (null: first of its list).
  Kept copy_items(Source& from, pdf_obj* first, pdf_obj* parent, int depth, pdf_obj* after);
  pdf_obj* outline_root();
  void append_top(pdf_obj* item, int visible);

  pdf_document* dst_;
  std::map<std::string, pdf_obj*> names_;  // carried name -> its explicit destination (owned)
  ObjPtr root_, last_top_;
  int top_visible_ = 0;
  bool any_entries_ = false;  // entries of the sources themselves, beyond the titled ones
};

}  // namespace oz

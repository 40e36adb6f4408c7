// Bookmarks and internal links that come along when pages are copied into a new PDF. Page
// copies alone keep neither: links lose their targets and the outline stays behind.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "document/mupdf/mu_handles.h"

namespace oz {

// Where a document's bookmarks lead, found in one walk of its outline: copying its pages one
// at a time then walks only the entries that lead to the page copied, not the whole outline
// for each page again.
class OutlineReach {
 public:
  explicit OutlineReach(pdf_document* src);

  // False when neither the entry nor any below it leads to one of the page objects (keys:
  // their object numbers) nor has an action that leads elsewhere. True for entries the walk
  // didn't see.
  bool may_lead_to(pdf_obj* item, const std::unordered_map<int, pdf_obj*>& pages) const;

 private:
  struct Below {
    std::vector<int> pages;  // sorted object numbers of the pages the entry and those below lead to
    bool elsewhere = false;
  };
  Below walk(pdf_obj* first, int depth, std::unordered_set<int>& seen);

  pdf_document* src_;
  std::unordered_map<int, Below> items_;  // entry object number -> where it leads
};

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
  // `reach`, when given, is src's and lets entries leading elsewhere go unwalked.
  std::vector<pdf_obj*> carry(pdf_document* src, const std::vector<int>& pages, int first_dst, const std::string& title,
                              const std::string& name_prefix, const OutlineReach* reach = nullptr);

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

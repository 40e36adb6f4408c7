/*
 * Rebuilds links, outline entries and named destinations in a joined document once its pages have
 * been copied. For each source, carry pairs the source pages with their copies, makes the links
 * again, then copies the outline, leaving out entries that lead to nothing that came along. Named
 * destinations met on both walks collect in `names_`, and finish, called after the last carry,
 * writes them as one name tree. An OutlineReach built beforehand records which pages lie beneath
 * each outline entry, so carry can pass over whole branches.
 */
#include "tools/pdf/page_navigation.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace oz {

namespace {

// Bounds the recursion into nested outline entries: those at depth 64 are still handled, their
// children are not.
constexpr int kMaxDepth = 64;

// The result is borrowed from the dictionary and must not be dropped. A null dictionary or a
// missing key gives null, so lookups can be chained without checks.
pdf_obj* get(pdf_obj* dict, pdf_obj* key) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get(ctx, dict, key); });
}

bool name_is(pdf_obj* obj, pdf_obj* name) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_name_eq(ctx, obj, name) != 0; });
}

// 0 stands for a direct object; PDF reserves object number 0, so it can't be mistaken for a real
// one.
int number_of(pdf_obj* obj) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : 0; });
}

ObjPtr new_dict(pdf_document* doc) {
  return ObjPtr(mu_call([&](fz_context* ctx) noexcept { return pdf_add_new_dict(ctx, doc, 6); }));
}

void put_int(pdf_obj* dict, pdf_obj* key, int value) {
  mu_try([&](fz_context* ctx) noexcept { pdf_dict_put_int(ctx, dict, key, value); });
}

// A new reference to the object.
ObjPtr new_ref(pdf_obj* obj) {
  return ObjPtr(obj ? mu_call([&](fz_context* ctx) noexcept { return pdf_keep_obj(ctx, obj); }) : nullptr);
}

// The map remembers what it has copied, so an object shared by several links or actions arrives in
// the target document once per map.
ObjPtr grafted(pdf_graft_map* map, pdf_obj* obj) {
  return ObjPtr(mu_call([&](fz_context* ctx) noexcept { return pdf_graft_mapped_object(ctx, map, obj); }));
}

pdf_obj* page_object(pdf_document* doc, int index) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_lookup_page_obj(ctx, doc, index); });
}

// The bytes go in unconverted: a copied title keeps its source encoding, and destination names
// still match byte for byte.
ObjPtr text_string(const std::string& bytes) {
  return ObjPtr(mu_call([&](fz_context* ctx) noexcept { return pdf_new_string(ctx, bytes.data(), bytes.size()); }));
}

// The bytes of a name or string object.
std::string name_bytes(pdf_obj* obj) {
  const char* data = nullptr;
  size_t size = 0;
  mu_try([&](fz_context* ctx) noexcept {
    if (pdf_is_name(ctx, obj)) {
      data = pdf_to_name(ctx, obj);
      size = std::strlen(data);
    } else {
      data = pdf_to_str_buf(ctx, obj);
      size = pdf_to_str_len(ctx, obj);
    }
  });
  // The length is passed along because a PDF string may contain zero bytes.
  return std::string(data, size);
}

// The destination of a link or an outline entry that points into its own document, or null.
pdf_obj* internal_target(pdf_obj* holder) {
  if (pdf_obj* dest = get(holder, PDF_NAME(Dest))) return dest;
  pdf_obj* action = get(holder, PDF_NAME(A));
  if (action && name_is(get(action, PDF_NAME(S)), PDF_NAME(GoTo))) return get(action, PDF_NAME(D));
  return nullptr;
}

// Differs from internal_target for a GoTo action without /D: that gives no target, yet this is
// still true, so callers don't take the action for one that leads outside the document.
bool goes_within(pdf_obj* holder) {
  if (get(holder, PDF_NAME(Dest))) return true;
  pdf_obj* action = get(holder, PDF_NAME(A));
  return action && name_is(get(action, PDF_NAME(S)), PDF_NAME(GoTo));
}

// The object number of the page a destination (explicit, named, or a dictionary holding
// one) leads to, looked up as carried_destination does; 0 for none.
int target_page(pdf_document* doc, pdf_obj* destination) {
  bool named = mu_call([&](fz_context* ctx) noexcept {
    return pdf_is_name(ctx, destination) || pdf_is_string(ctx, destination);
  });
  ObjPtr needle = named ? text_string(name_bytes(destination)) : nullptr;
  if (named) destination = mu_call([&](fz_context* ctx) noexcept { return pdf_lookup_dest(ctx, doc, needle.get()); });
  return mu_call([&](fz_context* ctx) noexcept {
    pdf_obj* dest = pdf_is_dict(ctx, destination) ? pdf_dict_get(ctx, destination, PDF_NAME(D)) : destination;
    pdf_obj* page = pdf_array_len(ctx, dest) > 0 ? pdf_array_get(ctx, dest, 0) : nullptr;
    // A page given as a plain number instead of a reference counts as none, and so does a name
    // that wasn't found, since the MuPDF accessors accept null.
    return pdf_is_indirect(ctx, page) ? pdf_to_num(ctx, page) : 0;
  });
}

}  // namespace

// The walk records object numbers of `src`, so the result only fits outline entries and page
// numbers of that same document.
OutlineReach::OutlineReach(pdf_document* src) : src_(src) {
  pdf_obj* first = mu_call([&](fz_context* ctx) noexcept {
    return pdf_dict_getp(ctx, pdf_trailer(ctx, src), "Root/Outlines/First");
  });
  std::unordered_set<int> seen;
  walk(first, 0, seen);
}

// The same walk as copy_items: siblings until one is seen again, children to the same depth.
OutlineReach::Below OutlineReach::walk(pdf_obj* first, int depth, std::unordered_set<int>& seen) {
  Below all;
  for (pdf_obj* item = first; item; item = get(item, PDF_NAME(Next))) {
    int number = number_of(item);
    // `seen` is shared by all levels, so a child chain that leads back to an ancestor ends here
    // too.
    if (number && !seen.insert(number).second) break;
    Below here;
    if (depth < kMaxDepth) here = walk(get(item, PDF_NAME(First)), depth + 1, seen);
    if (pdf_obj* target = internal_target(item))
      if (int page = target_page(src_, target)) here.pages.push_back(page);
    // An action other than GoTo, such as opening a web page, doesn't depend on which pages are
    // copied, so the entry and its ancestors must be kept.
    if (!goes_within(item) && get(item, PDF_NAME(A))) here.elsewhere = true;
    // may_lead_to searches this list by halves, so it has to be sorted: pages 12 and 7 from the
    // children and 7 from the entry itself become 7, 12.
    std::sort(here.pages.begin(), here.pages.end());
    here.pages.erase(std::unique(here.pages.begin(), here.pages.end()), here.pages.end());
    // The caller adds these to its own entry, so one list answers for a whole branch.
    all.pages.insert(all.pages.end(), here.pages.begin(), here.pages.end());
    all.elsewhere = all.elsewhere || here.elsewhere;
    // Done last, because the move empties `here`.
    if (number) items_[number] = std::move(here);
  }
  return all;
}

bool OutlineReach::may_lead_to(pdf_obj* item, const std::unordered_map<int, pdf_obj*>& pages) const {
  auto found = items_.find(number_of(item));
  // An entry the walk didn't record gets a yes. A needless yes only costs a closer look in
  // copy_items, while a wrong no would lose the entry.
  if (found == items_.end()) return true;
  const Below& below = found->second;
  if (below.elsewhere) return true;
  // Loops over the shorter side: 3 copied pages against 5000 below take three binary searches,
  // 5000 copied against 3 below take at most three hash lookups.
  if (pages.size() > below.pages.size()) {
    for (int page : below.pages)
      if (pages.count(page)) return true;
    return false;
  }
  for (const auto& [page, copy] : pages)
    if (std::binary_search(below.pages.begin(), below.pages.end(), page)) return true;
  return false;
}

// The state of a single carry call, handed through the link and outline walks. The page copies are
// borrowed from the target document, and a null `reach` turns the skipping of branches off.
struct NavigationCarrier::Source {
  pdf_document* doc;
  std::unordered_map<int, pdf_obj*> pages;  // source page object number -> its copy in dst
  std::string prefix;
  GraftMapPtr map;
  const OutlineReach* reach;
  std::set<int> seen_items;  // outline entries already walked (broken files loop)
};

NavigationCarrier::NavigationCarrier(pdf_document* dst) : dst_(dst) {}

NavigationCarrier::~NavigationCarrier() {
  // The map owns its destination arrays through plain pointers, so they are released by hand;
  // finish adds references of its own and leaves these in place.
  for (auto& [name, dest] : names_) MuDrop<pdf_obj, pdf_drop_obj>()(dest);
}

// Gives an array the caller owns, or null when the destination holds no array or its page wasn't
// copied.
pdf_obj* NavigationCarrier::explicit_destination(Source& from, pdf_obj* destination) {
  if (mu_call([&](fz_context* ctx) noexcept { return pdf_is_dict(ctx, destination); }))
    destination = get(destination, PDF_NAME(D));
  int length = mu_call([&](fz_context* ctx) noexcept {
    return pdf_is_array(ctx, destination) ? pdf_array_len(ctx, destination) : 0;
  });
  if (length == 0) return nullptr;
  pdf_obj* page = mu_call([&](fz_context* ctx) noexcept { return pdf_array_get(ctx, destination, 0); });
  auto found = from.pages.find(number_of(page));
  if (found == from.pages.end()) return nullptr;
  pdf_obj* copy = found->second;
  ObjPtr out(mu_call([&](fz_context* ctx) noexcept { return pdf_new_array(ctx, dst_, length); }));
  // The view (/XYZ left top zoom, /Fit...) as new direct values of dst.
  mu_try([&](fz_context* ctx) noexcept {
    // With page object 12 copied as object 40, [12 0 R /XYZ 0 700 0] becomes [40 0 R /XYZ 0 700
    // 0]. Values other than names and numbers turn into null, which keeps the positions of the
    // rest.
    pdf_array_push(ctx, out.get(), copy);
    for (int i = 1; i < length; ++i) {
      pdf_obj* value = pdf_array_get(ctx, destination, i);
      if (pdf_is_name(ctx, value)) pdf_array_push_name(ctx, out.get(), pdf_to_name(ctx, value));
      else if (pdf_is_int(ctx, value)) pdf_array_push_int(ctx, out.get(), pdf_to_int(ctx, value));
      else if (pdf_is_number(ctx, value)) pdf_array_push_real(ctx, out.get(), pdf_to_real(ctx, value));
      else pdf_array_push(ctx, out.get(), PDF_NULL);
    }
  });
  return out.release();
}

// Gives an object the caller owns: an array for an explicit destination, a string for a named one,
// or null when the target didn't come along. Only names that resolve are entered in `names_`, so
// the final tree holds no dead ones.
pdf_obj* NavigationCarrier::carried_destination(Source& from, pdf_obj* destination) {
  bool named = mu_call([&](fz_context* ctx) noexcept {
    return pdf_is_name(ctx, destination) || pdf_is_string(ctx, destination);
  });
  if (!named) return explicit_destination(from, destination);
  // The prefix keeps equal names of different sources apart: "intro" with prefix "b-" is carried
  // as "b-intro". Under one prefix the first destination found for a name is kept for later uses.
  std::string carried = from.prefix + name_bytes(destination);
  if (!names_.count(carried)) {
    // Name trees are looked up by string, old-style destination dictionaries by either.
    ObjPtr needle = text_string(name_bytes(destination));
    pdf_obj* target = mu_call([&](fz_context* ctx) noexcept { return pdf_lookup_dest(ctx, from.doc, needle.get()); });
    pdf_obj* resolved = target ? explicit_destination(from, target) : nullptr;
    if (!resolved) return nullptr;
    names_[carried] = resolved;
  }
  return text_string(carried).release();
}

void NavigationCarrier::relink_page(Source& from, pdf_obj* src_page, pdf_obj* dst_page) {
  pdf_obj* src_annots = get(src_page, PDF_NAME(Annots));
  int count = mu_call([&](fz_context* ctx) noexcept { return pdf_array_len(ctx, src_annots); });
  if (count == 0) return;
  // The page copy kept the links without their targets: they are made again here.
  pdf_obj* dst_annots = get(dst_page, PDF_NAME(Annots));
  mu_try([&](fz_context* ctx) noexcept {
    // Runs backwards because a deletion moves the later elements down, and a forward loop would
    // step over the one that follows.
    for (int i = pdf_array_len(ctx, dst_annots) - 1; i >= 0; --i)
      if (pdf_name_eq(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, dst_annots, i), PDF_NAME(Subtype)), PDF_NAME(Link)))
        pdf_array_delete(ctx, dst_annots, i);
  });
  for (int i = 0; i < count; ++i) {
    pdf_obj* link = mu_call([&](fz_context* ctx) noexcept { return pdf_array_get(ctx, src_annots, i); });
    if (!name_is(get(link, PDF_NAME(Subtype)), PDF_NAME(Link))) continue;
    bool within = goes_within(link);
    pdf_obj* target = internal_target(link);
    ObjPtr dest(within && target ? carried_destination(from, target) : nullptr);
    if (within && !dest) continue;  // its target stayed behind
    // The copy is shallow and takes the deletions below, so the source link keeps its keys.
    ObjPtr copy(mu_call([&](fz_context* ctx) noexcept { return pdf_copy_dict(ctx, link); }));
    mu_try([&](fz_context* ctx) noexcept {
      // Grafting follows references, so these keys must go first: /P alone would pull the whole
      // source page into the target document. /P and /Dest are set again below with objects of
      // that document.
      pdf_obj* drop[] = {PDF_NAME(P), PDF_NAME(Parent), PDF_NAME(Popup), PDF_NAME(IRT), PDF_NAME(Dest)};
      for (pdf_obj* key : drop) pdf_dict_del(ctx, copy.get(), key);
      // An internal GoTo is replaced by the new /Dest; a link that leads outside keeps its action.
      if (within) pdf_dict_del(ctx, copy.get(), PDF_NAME(A));
    });
    ObjPtr made = grafted(from.map.get(), copy.get());
    ObjPtr ref(mu_call([&](fz_context* ctx) noexcept { return pdf_add_object(ctx, dst_, made.get()); }));
    mu_try([&](fz_context* ctx) noexcept {
      if (dest) pdf_dict_put(ctx, ref.get(), PDF_NAME(Dest), dest.get());
      pdf_dict_put(ctx, ref.get(), PDF_NAME(P), dst_page);
      // Made only when a link needs it. The variable is shared with the next rounds, so further
      // links join the same array.
      if (!pdf_is_array(ctx, dst_annots)) dst_annots = pdf_dict_put_array(ctx, dst_page, PDF_NAME(Annots), 4);
      pdf_array_push(ctx, dst_annots, ref.get());
    });
  }
}

// Copies a chain of siblings beneath `parent` and reports how many entries were kept and how many
// of them show with the open ones unfolded. `after` is an existing entry to link the first copy
// behind; null starts a new chain.
NavigationCarrier::Kept NavigationCarrier::copy_items(Source& from, pdf_obj* first, pdf_obj* parent, int depth,
                                                      pdf_obj* after) {
  Kept kept;
  ObjPtr last = new_ref(after);
  for (pdf_obj* item = first; item; item = get(item, PDF_NAME(Next))) {
    int number = number_of(item);
    if (number && !from.seen_items.insert(number).second) break;
    // Skips the children as well, and before anything is created in the target document.
    if (from.reach && !from.reach->may_lead_to(item, from.pages)) continue;
    ObjPtr copy = new_dict(dst_);
    Kept below;
    // Children come before the decision on their parent, since a heading with no target of its own
    // is kept when something below it is. The copy already exists because they name it as their
    // /Parent.
    if (depth < kMaxDepth) below = copy_items(from, get(item, PDF_NAME(First)), copy.get(), depth + 1, nullptr);
    pdf_obj* target = internal_target(item);
    ObjPtr dest(target ? carried_destination(from, target) : nullptr);
    // Stays null for a GoTo whose target wasn't copied, so the old action isn't carried over as if
    // it led outside.
    pdf_obj* action = goes_within(item) ? nullptr : get(item, PDF_NAME(A));
    if (!dest && !action && below.items == 0) continue;  // leads nowhere that came along
    ObjPtr other = action ? grafted(from.map.get(), action) : nullptr;
    ObjPtr title = text_string(name_bytes(get(item, PDF_NAME(Title))));
    // In an outline a positive /Count marks an open entry and a negative one a closed entry.
    bool open = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get_int(ctx, item, PDF_NAME(Count)) > 0; });
    mu_try([&](fz_context* ctx) noexcept {
      pdf_dict_put(ctx, copy.get(), PDF_NAME(Title), title.get());
      pdf_dict_put(ctx, copy.get(), PDF_NAME(Parent), parent);
      if (dest) pdf_dict_put(ctx, copy.get(), PDF_NAME(Dest), dest.get());
      if (other) pdf_dict_put(ctx, copy.get(), PDF_NAME(A), other.get());
      pdf_obj* colour = pdf_dict_get(ctx, item, PDF_NAME(C));
      if (pdf_array_len(ctx, colour) == 3) {
        pdf_obj* c = pdf_dict_put_array(ctx, copy.get(), PDF_NAME(C), 3);
        for (int i = 0; i < 3; ++i) pdf_array_push_real(ctx, c, pdf_array_get_real(ctx, colour, i));
      }
      int flags = pdf_dict_get_int(ctx, item, PDF_NAME(F));
      if (flags) pdf_dict_put_int(ctx, copy.get(), PDF_NAME(F), flags);
      // With 3 entries visible below, an open entry gets 3 and adds 4 to its parent's total; a
      // closed one gets -3 and adds only itself.
      if (below.items) pdf_dict_put_int(ctx, copy.get(), PDF_NAME(Count), open ? below.visible : -below.visible);
      // `last` is the last entry kept, so dropped entries leave no gap in the chain.
      if (last) {
        pdf_dict_put(ctx, last.get(), PDF_NAME(Next), copy.get());
        pdf_dict_put(ctx, copy.get(), PDF_NAME(Prev), last.get());
      } else {
        pdf_dict_put(ctx, parent, PDF_NAME(First), copy.get());
      }
      pdf_dict_put(ctx, parent, PDF_NAME(Last), copy.get());
    });
    ++kept.items;
    kept.visible += 1 + (open ? below.visible : 0);
    last = std::move(copy);
  }
  return kept;
}

// Made on first need and hooked into the catalog at once, so a join without outline entries or
// titles gets no outline.
pdf_obj* NavigationCarrier::outline_root() {
  if (!root_) {
    root_ = new_dict(dst_);
    mu_try([&](fz_context* ctx) noexcept {
      pdf_dict_put(ctx, root_.get(), PDF_NAME(Type), PDF_NAME(Outlines));
      pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, dst_), PDF_NAME(Root));
      pdf_dict_put(ctx, catalog, PDF_NAME(Outlines), root_.get());
    });
  }
  return root_.get();
}

// Links a titled entry in after the last top-level one.
void NavigationCarrier::append_top(pdf_obj* item, int visible) {
  pdf_obj* root = outline_root();
  mu_try([&](fz_context* ctx) noexcept {
    pdf_dict_put(ctx, item, PDF_NAME(Parent), root);
    if (last_top_) {
      pdf_dict_put(ctx, last_top_.get(), PDF_NAME(Next), item);
      pdf_dict_put(ctx, item, PDF_NAME(Prev), last_top_.get());
    } else {
      pdf_dict_put(ctx, root, PDF_NAME(First), item);
    }
    pdf_dict_put(ctx, root, PDF_NAME(Last), item);
  });
  // Held for the next source, whose first top-level entry is linked behind this one.
  last_top_ = new_ref(item);
  top_visible_ += visible;
  put_int(root, PDF_NAME(Count), top_visible_);
}

// The pages must already be in the target document, in the order of `pages` and without gaps from
// index `first_dst` on. The page objects returned are borrowed from that document.
std::vector<pdf_obj*> NavigationCarrier::carry(pdf_document* src, const std::vector<int>& pages, int first_dst,
                                                 const std::string& title, const std::string& name_prefix,
                                                 const OutlineReach* reach) {
  GraftMapPtr map(mu_call([&](fz_context* ctx) noexcept { return pdf_new_graft_map(ctx, dst_); }));
  Source from{src, {}, name_prefix, std::move(map), reach, {}};
  std::vector<pdf_obj*> originals, copies;
  for (size_t i = 0; i < pages.size(); ++i) {
    originals.push_back(page_object(src, pages[i]));
    copies.push_back(page_object(dst_, first_dst + int(i)));
    from.pages.emplace(number_of(originals.back()), copies.back());  // a repeated page: its first copy
  }
  // Waits until all pages are paired, as a link may lead to a page further on.
  for (size_t i = 0; i < pages.size(); ++i) relink_page(from, originals[i], copies[i]);

  pdf_obj* src_first = mu_call([&](fz_context* ctx) noexcept {
    return pdf_dict_getp(ctx, pdf_trailer(ctx, src), "Root/Outlines/First");
  });
  // Without a title the source's entries join the top level behind those already there; with one
  // they go beneath a new entry for this source.
  if (title.empty()) {
    if (!src_first) return copies;
    pdf_obj* root = outline_root();
    Kept kept = copy_items(from, src_first, root, 0, last_top_.get());
    if (kept.items == 0) return copies;
    any_entries_ = true;
    // copy_items has moved the root's /Last, which now gives the end of the chain for the next
    // call.
    last_top_ = new_ref(get(root, PDF_NAME(Last)));
    top_visible_ += kept.visible;
    put_int(root, PDF_NAME(Count), top_visible_);
    return copies;
  }
  ObjPtr entry = new_dict(dst_);
  Kept kept = src_first ? copy_items(from, src_first, entry.get(), 0, nullptr) : Kept{};
  if (kept.items) any_entries_ = true;
  // This title is UTF-8 and is converted to a PDF text string, unlike source titles, which are
  // copied byte for byte.
  ObjPtr name(mu_call([&](fz_context* ctx) noexcept { return pdf_new_text_string(ctx, title.c_str()); }));
  mu_try([&](fz_context* ctx) noexcept {
    pdf_dict_put(ctx, entry.get(), PDF_NAME(Title), name.get());
    pdf_obj* dest = pdf_dict_put_array(ctx, entry.get(), PDF_NAME(Dest), 2);
    pdf_array_push(ctx, dest, copies.empty() ? PDF_NULL : copies.front());
    pdf_array_push_name(ctx, dest, "Fit");
    // Positive, so the entry starts unfolded; with 5 entries visible below it, the top-level total
    // grows by 6.
    if (kept.items) pdf_dict_put_int(ctx, entry.get(), PDF_NAME(Count), kept.visible);
  });
  append_top(entry.get(), 1 + kept.visible);
  return copies;
}

void NavigationCarrier::finish() {
  // Entries made from titles alone don't set the flag: when no source contributed outline entries,
  // the outline is taken out of the catalog again.
  if (root_ && !any_entries_) {
    mu_try([&](fz_context* ctx) noexcept {
      pdf_dict_del(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, dst_), PDF_NAME(Root)), PDF_NAME(Outlines));
    });
  }
  if (names_.empty()) return;
  // One leaf of the name tree, its keys in byte order as std::map keeps them.
  ObjPtr list(mu_call([&](fz_context* ctx) noexcept { return pdf_new_array(ctx, dst_, int(names_.size() * 2)); }));
  for (auto& [name, dest] : names_) {
    ObjPtr key = text_string(name);
    mu_try([&](fz_context* ctx) noexcept {
      // A name tree leaf lists each key directly before its value, hence the room for twice the
      // number of names.
      pdf_array_push(ctx, list.get(), key.get());
      pdf_array_push(ctx, list.get(), dest);
    });
  }
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, dst_), PDF_NAME(Root));
    pdf_obj* names = pdf_dict_get(ctx, catalog, PDF_NAME(Names));
    // An existing /Names dictionary keeps its other trees; only /Dests is replaced.
    if (!pdf_is_dict(ctx, names)) names = pdf_dict_put_dict(ctx, catalog, PDF_NAME(Names), 1);
    pdf_obj* tree = pdf_add_new_dict(ctx, dst_, 1);
    pdf_dict_put(ctx, tree, PDF_NAME(Names), list.get());
    // Hands over the reference to `tree`, so it isn't dropped here.
    pdf_dict_put_drop(ctx, names, PDF_NAME(Dests), tree);
  });
}

}  // namespace oz

/*
 * Cuts given texts out of a document's strings, metadata and scripts, and draws anew the
 * annotations that showed them. The texts are first widened with other name orders and with page
 * label stems, then handed to a Scrubber, whose passes depend on their order. Destination names
 * are settled first, because the walk over the objects looks strings up in those tables. The walk
 * then changes strings and notes the numbers of the objects they were in. The last pass loads each
 * page and redraws the annotations that lead to a noted number. Attached files are searched but
 * left as they are, and counted for the caller.
 */
#include "document/annots/removal/text_scrub.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "document/annots/looks/freetext_look.h"
#include "document/annots/removal/loose_match.h"
#include "document/annots/looks/widget_looks.h"
#include "document/mupdf/mu_context.h"
#include "document/mupdf/mu_pdf.h"

namespace oz {

namespace {

// Bounds the nesting walk goes into, the levels of the name tree and the climb along /Parent; a
// tree whose /Kids or /Parent lead back to themselves would otherwise never end.
constexpr int MAX_DEPTH = 32;

// Free entries are passed over without asking MuPDF, which reports each one it can't find.
bool in_use(pdf_document* doc, int num) {
  // Type 'n' is an object at its own place in the file and 'o' one packed in an object stream.
  return mu_call([&](fz_context* c) noexcept {
    pdf_xref_entry* entry = pdf_get_xref_entry(c, doc, num);
    return entry && (entry->type == 'n' || entry->type == 'o');
  });
}

std::string text_of(pdf_obj* string) {
  const char* text = mu_call([&](fz_context* c) noexcept { return pdf_to_text_string(c, string); });
  return text ? text : "";
}

// The length comes from MuPDF and not from a closing zero, because UTF-16 text is full of zero
// bytes: "A" is stored as FE FF 00 41.
std::string raw_of(pdf_obj* string) {
  size_t n = 0;
  const char* bytes = mu_call([&](fz_context* c) noexcept { return pdf_to_string(c, string, &n); });
  return std::string(bytes ? bytes : "", bytes ? n : 0);
}

// Stored string bytes as text (PDFDocEncoding or UTF-16), and text as such bytes.
std::string decoded(const std::string& raw) {
  // A temporary string object lets MuPDF tell the encoding by the leading bytes, just as for a
  // string of the file.
  ObjPtr string(mu_call([&](fz_context* c) noexcept { return pdf_new_string(c, raw.data(), raw.size()); }));
  return text_of(string.get());
}

std::string text_string_bytes(const std::string& text) {
  ObjPtr string(mu_call([&](fz_context* c) noexcept { return pdf_new_text_string(c, text.c_str()); }));
  return raw_of(string.get());
}

// The stream arrives with its filters undone, so that the texts can be found in it; the bytes are
// copied out before the buffer is dropped.
std::string numbered_stream_text(pdf_document* doc, int num) {
  fz_buffer* buf = mu_call([&](fz_context* c) noexcept { return pdf_load_stream_number(c, doc, num); });
  unsigned char* data = nullptr;
  size_t n = mu_call([&](fz_context* c) noexcept { return fz_buffer_storage(c, buf, &data); });
  std::string out(reinterpret_cast<const char*>(data), n);
  mu_try([&](fz_context* c) noexcept { fz_drop_buffer(c, buf); });
  return out;
}

void set_stream_text(pdf_document* doc, int num, const std::string& text) {
  mu_try([&](fz_context* c) noexcept {
    fz_buffer* buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    pdf_obj* ref = pdf_new_indirect(c, doc, num, 0);
    fz_try(c) {
      // The new bytes go in uncompressed, which the last argument of the update says, so
      // parameters meant for the earlier filter no longer apply.
      pdf_dict_del(c, ref, PDF_NAME(DecodeParms));
      pdf_update_stream(c, doc, ref, buf, 0);
    }
    fz_always(c) {
      pdf_drop_obj(c, ref);
      fz_drop_buffer(c, buf);
    }
    fz_catch(c) fz_rethrow(c);
  });
}

// Serves one run: the rename tables, scripts_ and changed_ fill up as it goes and are not reset.
class Scrubber {
 public:
  Scrubber(pdf_document* doc, std::vector<LooseText> needles, std::vector<LooseText> label_needles)
      : doc_(doc), needles_(std::move(needles)), label_needles_(std::move(label_needles)) {}

  ScrubLeft run() {
    note_dest_names();
    // Read after the destination names are settled, so a name tree written there is visited too;
    // its keys are in kept_strings_ and stay as they are. Number 0 heads the list of free entries
    // and is left out.
    int count = mu_call([&](fz_context* c) noexcept { return pdf_xref_len(c, doc_); });
    for (int num = 1; num < count; ++num) visit(num);
    redraw_changed();
    return left_;
  }

 private:
  // The caller owns the reference, and visit drops it whether or not the work on it throws. A
  // number that can't be loaded gives null, so one broken object does not end the run.
  pdf_obj* object(int num) {
    try {
      if (!in_use(doc_, num)) return nullptr;
      return mu_call([&](fz_context* c) noexcept { return pdf_load_object(c, doc_, num); });
    } catch (const MuError&) {
      return static_cast<pdf_obj*>(nullptr);  // a free or broken entry
    }
  }

  void visit(int num) {
    pdf_obj* obj = object(num);
    if (!obj) return;
    try {
      visit_object(num, obj);
    } catch (...) {
      mu_try([&](fz_context* c) noexcept { pdf_drop_obj(c, obj); });
      throw;
    }
    mu_try([&](fz_context* c) noexcept { pdf_drop_obj(c, obj); });
  }

  void visit_object(int num, pdf_obj* obj) {
    auto is = [&](auto test) { return mu_call([&](fz_context* c) noexcept { return test(c, obj) != 0; }); };
    if (is(pdf_is_string)) {
      std::optional<std::string> dest = as_dest_string(obj);
      std::string text = text_of(obj);
      // A destination's name is compared as stored bytes, any other string is cut as text; when
      // neither differs, the object is not written at all.
      if (dest ? *dest == raw_of(obj) : !cleaned(text)) return;
      mu_try([&](fz_context* c) noexcept {
        // A renamed destination goes back as its stored bytes, so that it equals its key in the
        // name tree byte for byte; other text is encoded afresh.
        pdf_obj* fresh = dest ? pdf_new_string(c, dest->data(), dest->size()) : pdf_new_text_string(c, text.c_str());
        fz_try(c) pdf_update_object(c, doc_, num, fresh);
        fz_always(c) pdf_drop_obj(c, fresh);
        fz_catch(c) fz_rethrow(c);
      });
      changed_.insert(num);
      return;
    }
    if (signature(obj)) return;  // its bytes are signed
    if (mu_call([&](fz_context* c) noexcept { return pdf_obj_num_is_stream(c, doc_, num); })) visit_stream(num, obj);
    if (walk(obj, 0)) changed_.insert(num);
  }

  // Besides /Type, /ByteRange gives a signature away, as its /Type may be left out.
  bool signature(pdf_obj* obj) {
    return mu_call([&](fz_context* c) noexcept {
      return pdf_is_dict(c, obj) && (pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Type)), PDF_NAME(Sig)) ||
                                     pdf_dict_get(c, obj, PDF_NAME(ByteRange)) != nullptr);
    });
  }

  void visit_stream(int num, pdf_obj* obj) {
    // 1 is metadata, 2 an attached file and 0 any other stream, which is passed over unless
    // note_script has listed it; page content and pictures are thus not read here.
    int kind = mu_call([&](fz_context* c) noexcept {
      pdf_obj* type = pdf_dict_get(c, obj, PDF_NAME(Type));
      if (pdf_name_eq(c, type, PDF_NAME(Metadata))) return 1;
      if (pdf_name_eq(c, type, PDF_NAME(EmbeddedFile))) return 2;
      return 0;
    });
    if (kind == 0 && !scripts_.count(num)) return;
    std::string text = numbered_stream_text(doc_, num);
    if (kind == 2) {
      // The cut is made on a copy only to learn whether a text is there. Each such stream counts
      // once, however many hits it has.
      std::string copy = text;
      if (cut_loose(copy, needles_)) ++left_.attachments;
      return;
    }
    if (cut_loose(text, needles_)) set_stream_text(doc_, num, text);
  }

  // Strings held directly by a dictionary or array; answers whether one changed.
  bool walk(pdf_obj* container, int depth) {
    if (depth > MAX_DEPTH) return false;
    bool dict = mu_call([&](fz_context* c) noexcept { return pdf_is_dict(c, container) != 0; });
    bool array = mu_call([&](fz_context* c) noexcept { return pdf_is_array(c, container) != 0; });
    if (!dict && !array) return false;
    if (dict) note_script(container);
    int n = mu_call([&](fz_context* c) noexcept { return dict ? pdf_dict_len(c, container) : pdf_array_len(c, container); });
    bool changed = false;
    // The count can be read ahead because the changes below put a value under a key or index that
    // exists already, so k keeps its meaning.
    for (int k = 0; k < n; ++k) {
      pdf_obj* value = mu_call([&](fz_context* c) noexcept {
        return dict ? pdf_dict_get_val(c, container, k) : pdf_array_get(c, container, k);
      });
      // An indirect value has a number of its own and is visited under it; following it here would
      // do the work twice and could run in circles.
      if (!value || mu_call([&](fz_context* c) noexcept { return pdf_is_indirect(c, value); })) continue;
      if (dict && rename_dest_name(container, k, value)) {
        changed = true;
        continue;
      }
      if (mu_call([&](fz_context* c) noexcept { return pdf_is_string(c, value); })) {
        if (dict && structural(container, k)) continue;
        std::optional<std::string> dest = as_dest_string(value);
        std::string text = text_of(value);
        // With "PZ876543B-12" given, the label's prefix is "PZ876543B-" and the viewer adds the
        // 12, so the whole text is not in the file and the stem has to be looked for.
        bool label = !dest && dict && label_prefix(container, k) && cut_loose(text, label_needles_);
        // The full texts are looked for even after the label cut has changed the string, since
        // cleaned stands before the test of label.
        if (dest ? *dest == raw_of(value) : !cleaned(text) && !label) continue;
        mu_try([&](fz_context* c) noexcept {
          pdf_obj* fresh = dest ? pdf_new_string(c, dest->data(), dest->size()) : pdf_new_text_string(c, text.c_str());
          // Putting the new string may free the old one, so value must not be read after this.
          if (dict) pdf_dict_put_drop(c, container, pdf_dict_get_key(c, container, k), fresh);
          else pdf_array_put_drop(c, container, k, fresh);
        });
        changed = true;
      } else {
        // A container held directly has no number, so a change inside it counts for the object
        // around it, whose number visit_object notes.
        changed |= walk(value, depth + 1);
      }
    }
    return changed;
  }

  // Strings the file's workings read rather than a person: passwords' hashes, identifiers,
  // text styles, annotation names, and a form field's own name (a note's /T is its author).
  bool structural(pdf_obj* dict, int k) {
    return mu_call([&](fz_context* c) noexcept {
      pdf_obj* key = pdf_dict_get_key(c, dict, k);
      const char* name = pdf_to_name(c, key);
      // Passwords are checked against /O and /U, and /DA sets a field's font and size: a cut there
      // would keep the file from opening or spoil the field's look.
      for (const char* kept : {"ID", "O", "U", "OE", "UE", "Perms", "DA", "DS", "NM", "Lang"})
        if (std::strcmp(name, kept) == 0) return true;
      if (!pdf_name_eq(c, key, PDF_NAME(T))) return false;
      pdf_obj* subtype = pdf_dict_get(c, dict, PDF_NAME(Subtype));
      // A dictionary without /Subtype is taken for a field kept apart from its boxes, so its /T
      // stays, while the /T of a Text note may be cut.
      return !subtype || pdf_name_eq(c, subtype, PDF_NAME(Widget));
    });
  }

  // A page label's /P: the page shows it followed by the page's number.
  bool label_prefix(pdf_obj* dict, int k) {
    return mu_call([&](fz_context* c) noexcept { return pdf_name_eq(c, pdf_dict_get_key(c, dict, k), PDF_NAME(P)); });
  }

  // The string cleaned of the texts; whether it changed.
  bool cleaned(std::string& text) { return cut_loose(text, needles_); }

  // Links find their places by the names of destinations, so such a name is kept whole or
  // renamed wherever it is used: none when `string` names no destination, else its bytes.
  std::optional<std::string> as_dest_string(pdf_obj* string) {
    // A renamed string gives its new bytes and a kept one its own, so callers compare the answer
    // with raw_of to see whether anything is to be written. With no answer the string is ordinary
    // text and may be cut.
    std::string raw = raw_of(string);
    if (auto renamed = string_renames_.find(raw); renamed != string_renames_.end()) return renamed->second;
    if (kept_strings_.count(raw)) return raw;
    return std::nullopt;
  }

  // A destination given by name (the catalogue's older /Dests dictionary) under /Dest or /D.
  bool rename_dest_name(pdf_obj* dict, int k, pdf_obj* value) {
    return mu_call([&](fz_context* c) noexcept {
      pdf_obj* key = pdf_dict_get_key(c, dict, k);
      // A string under the same keys answers false here and goes on to as_dest_string in walk.
      if (!pdf_is_name(c, value) || !(pdf_name_eq(c, key, PDF_NAME(Dest)) || pdf_name_eq(c, key, PDF_NAME(D)))) return false;
      auto renamed = name_renames_.find(pdf_to_name(c, value));
      if (renamed == name_renames_.end()) return false;
      pdf_dict_put_drop(c, dict, key, pdf_new_name(c, renamed->second.c_str()));
      return true;
    });
  }

  // Destinations named with one of the texts (hyperref's "page.<label>"), in the name tree
  // (its keys in any string encoding) or the catalogue's older dictionary, get a name without
  // it, unused by any other; the tree is written anew, flat and in order, under those names.
  void note_dest_names() {
    // The values are borrowed from the document's own tree, which therefore has to stand until
    // write_dest_tree has taken references to them.
    std::vector<std::pair<std::string, pdf_obj*>> entries;  // the tree's keys as stored, and values
    pdf_obj* tree = mu_call([&](fz_context* c) noexcept {
      return pdf_dict_getp(c, pdf_trailer(c, doc_), "Root/Names/Dests");
    });
    collect_tree(tree, 0, entries);
    pdf_obj* old_dict = mu_call([&](fz_context* c) noexcept {
      pdf_obj* d = pdf_dict_getp(c, pdf_trailer(c, doc_), "Root/Dests");
      return pdf_is_dict(c, d) ? d : nullptr;
    });
    std::vector<std::string> old_names;
    for (int k = 0, n = old_dict ? mu_call([&](fz_context* c) noexcept { return pdf_dict_len(c, old_dict); }) : 0; k < n; ++k)
      old_names.push_back(mu_call([&](fz_context* c) noexcept { return pdf_to_name(c, pdf_dict_get_key(c, old_dict, k)); }));
    // All names in use are gathered before the first new one is chosen, those still to be renamed
    // included; otherwise a new name could equal the old name of a later entry, and links to the
    // two would be mixed up.
    std::set<std::string> taken(old_names.begin(), old_names.end());
    for (const auto& entry : entries) taken.insert(decoded(entry.first));
    auto fresh_for = [&](const std::string& text) -> std::optional<std::string> {
      std::string cut = text;
      if (!cut_loose(cut, needles_)) return std::nullopt;
      std::string fresh = cut.empty() ? "dest" : cut;
      // If the cut leaves "page." and that is taken, "page.-2" is tried, then "page.-3". A name of
      // which nothing is left starts as "dest". Each choice is marked as taken, so two names cut
      // to the same text still differ.
      for (int i = 2; taken.count(fresh); ++i) fresh = (cut.empty() ? "dest" : cut) + "-" + std::to_string(i);
      taken.insert(fresh);
      return fresh;
    };
    for (const auto& entry : entries) {
      std::optional<std::string> fresh = fresh_for(decoded(entry.first));
      std::string stored = fresh ? text_string_bytes(*fresh) : entry.first;
      if (fresh) string_renames_[entry.first] = stored;
      // Holds the names as they stand after renaming, so a string that already has its new name is
      // not cut again.
      kept_strings_.insert(stored);
    }
    for (const std::string& name : old_names)
      if (std::optional<std::string> fresh = fresh_for(name)) name_renames_[name] = *fresh;
    // With no key to rename, the tree keeps its shape and is not written.
    if (!string_renames_.empty()) write_dest_tree(entries);
    if (!name_renames_.empty()) rename_old_dests(old_dict);
  }

  void collect_tree(pdf_obj* node, int depth, std::vector<std::pair<std::string, pdf_obj*>>& out) {
    if (!node || depth > MAX_DEPTH) return;
    pdf_obj* names = mu_call([&](fz_context* c) noexcept { return pdf_dict_get(c, node, PDF_NAME(Names)); });
    int n = mu_call([&](fz_context* c) noexcept { return pdf_array_len(c, names); });
    // Keys and values alternate, so four elements give pairs at 0 and 2; a last key without a
    // value is left out, and so is a pair whose key is no string.
    for (int k = 0; k + 1 < n; k += 2) {
      pdf_obj* key = mu_call([&](fz_context* c) noexcept { return pdf_array_get(c, names, k); });
      if (!mu_call([&](fz_context* c) noexcept { return pdf_is_string(c, key); })) continue;
      out.emplace_back(raw_of(key), mu_call([&](fz_context* c) noexcept { return pdf_array_get(c, names, k + 1); }));
    }
    pdf_obj* kids = mu_call([&](fz_context* c) noexcept { return pdf_dict_get(c, node, PDF_NAME(Kids)); });
    int m = mu_call([&](fz_context* c) noexcept { return pdf_array_len(c, kids); });
    for (int k = 0; k < m; ++k)
      collect_tree(mu_call([&](fz_context* c) noexcept { return pdf_array_get(c, kids, k); }), depth + 1, out);
  }

  void write_dest_tree(const std::vector<std::pair<std::string, pdf_obj*>>& entries) {
    // Readers search a name tree by its order, which renaming can upset. The map sorts bytes as
    // unsigned, so UTF-16 keys, which begin with FE, follow the plain ASCII ones. When a key comes
    // twice, the first value is kept.
    std::map<std::string, pdf_obj*> by_new;  // the key as stored, in byte order, to its value
    for (const auto& [key, value] : entries) {
      auto renamed = string_renames_.find(key);
      by_new.emplace(renamed == string_renames_.end() ? key : renamed->second, value);
    }
    mu_try([&](fz_context* c) noexcept {
      pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc_), PDF_NAME(Root));
      pdf_obj* holder = pdf_dict_get(c, root, PDF_NAME(Names));
      if (!pdf_is_dict(c, holder)) holder = pdf_dict_put_dict(c, root, PDF_NAME(Names), 1);
      pdf_obj* node = pdf_new_dict(c, doc_, 1);
      fz_try(c) {
        pdf_obj* list = pdf_dict_put_array(c, node, PDF_NAME(Names), int(2 * by_new.size()));
        for (const auto& [key, value] : by_new) {
          pdf_array_push_drop(c, list, pdf_new_string(c, key.data(), key.size()));
          pdf_array_push(c, list, value);
        }
        // The new tree goes in only after the loop, in which each push took a reference: values
        // held directly by the old tree could otherwise go with it.
        pdf_dict_put_drop(c, holder, PDF_NAME(Dests), pdf_add_object(c, doc_, node));
      }
      fz_always(c) pdf_drop_obj(c, node);
      fz_catch(c) fz_rethrow(c);
    });
  }

  void rename_old_dests(pdf_obj* dict) {
    for (const auto& [old, fresh] : name_renames_) {
      mu_try([&](fz_context* c) noexcept {
        // Kept before the old name is deleted, as the dictionary may hold the only reference to
        // the value.
        pdf_obj* value = pdf_keep_obj(c, pdf_dict_gets(c, dict, old.c_str()));
        fz_try(c) {
          pdf_dict_dels(c, dict, old.c_str());
          pdf_dict_puts(c, dict, fresh.c_str(), value);
        }
        fz_always(c) pdf_drop_obj(c, value);
        fz_catch(c) fz_rethrow(c);
      });
    }
  }

  // A script kept in a stream is scrubbed when that stream's number comes up (or at once when
  // it came up already).
  void note_script(pdf_obj* dict) {
    // A script written directly as a string gives 0 here and is cut by walk like any other string.
    int num = mu_call([&](fz_context* c) noexcept {
      pdf_obj* js = pdf_dict_get(c, dict, PDF_NAME(JS));
      return pdf_is_indirect(c, js) && pdf_is_stream(c, js) ? pdf_to_num(c, js) : 0;
    });
    // The stream is cut at the first action that leads to it, whatever its number; later actions
    // sharing it stop here. If its number is still to come, visit_stream reads it once more.
    if (num <= 0 || !scripts_.insert(num).second) return;
    std::string text = numbered_stream_text(doc_, num);
    if (cut_loose(text, needles_)) set_stream_text(doc_, num, text);
  }

  // A form box can show a value kept in a field above it, so a change in any ancestor within the
  // limit counts. A directly held object has number 0, which is never in changed_.
  bool touched(pdf_obj* obj) {
    for (int depth = 0; obj && depth < MAX_DEPTH; ++depth) {
      if (changed_.count(mu_call([&](fz_context* c) noexcept { return pdf_to_num(c, obj); }))) return true;
      obj = mu_call([&](fz_context* c) noexcept { return pdf_dict_get(c, obj, PDF_NAME(Parent)); });
    }
    return false;
  }

  // Answers whether it drew the annotation anew.
  bool redraw(pdf_annot* annot, bool widget) {
    if (!touched(mu_call([&](fz_context* c) noexcept { return pdf_annot_obj(c, annot); }))) return false;
    // The appearance is a stream that visit_stream passes over, so without a new drawing the
    // annotation would go on showing the text that was cut from its strings.
    if (widget) redraw_widget(annot);
    else if (has_builtin_freetext_face(annot)) write_freetext_look(annot);
    else
      mu_try([&](fz_context* c) noexcept {
        pdf_annot_request_resynthesis(c, annot);
        pdf_update_annot(c, annot);
      });
    return true;
  }

  void redraw_changed() {
    if (changed_.empty()) return;
    int pages = mu_call([&](fz_context* c) noexcept { return pdf_count_pages(c, doc_); });
    bool boxes = false;
    for (int i = 0; i < pages; ++i) {
      // Loaded only now, with the strings already changed, so that the annotations are drawn from
      // the new ones.
      PagePtr page = load_page(doc_, i);
      pdf_page* p = page.get();
      // MuPDF lists form boxes apart from the other annotations, hence two loops.
      for (pdf_annot* a = mu_call([&](fz_context* c) noexcept { return pdf_first_annot(c, p); }); a;
           a = mu_call([&](fz_context* c) noexcept { return pdf_next_annot(c, a); }))
        redraw(a, false);
      // In the body redraw stands before boxes, because the other way round the first box drawn
      // would keep the rest from being drawn.
      for (pdf_annot* w = mu_call([&](fz_context* c) noexcept { return pdf_first_widget(c, p); }); w;
           w = mu_call([&](fz_context* c) noexcept { return pdf_next_widget(c, w); }))
        boxes = redraw(w, true) || boxes;
    }
    // As after a fill: the form no longer asks viewers to draw boxes their own way.
    if (boxes) settle_widget_looks(doc_);
  }

  // Borrowed from the caller of scrub_texts.
  pdf_document* doc_;
  std::vector<LooseText> needles_;
  std::vector<LooseText> label_needles_;  // the texts without the page number they end in
  // Object numbers: changed_ has those whose strings changed, which touched looks up; scripts_ has
  // the streams found under a /JS key.
  std::set<int> changed_, scripts_;
  // Destinations' names: strings as stored (kept, or old to new) and names (old to new).
  std::set<std::string> kept_strings_;
  std::map<std::string, std::string> string_renames_, name_renames_;
  // What was found but left in place, handed back by run.
  ScrubLeft left_;
};

// Two to four words of letters, each begun with a capital: a name, as lists and metadata
// also write it surname first ("Whitfield, Jonathan Q."), with or without its middle names.
std::vector<std::string> name_orders(const std::string& text) {
  std::vector<std::string> words;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (words.size() < 2 || words.size() > 4) return {};
  for (const std::string& w : words) {
    auto first = static_cast<unsigned char>(w[0]);
    // In UTF-8 a byte from C0 up opens a character beyond ASCII; it passes for a capital, as its
    // case is not looked up.
    if (!(first >= 'A' && first <= 'Z') && first < 0xC0) return {};
    // "J." and "Smith-Jones" pass as words, while a digit as in "Q3" means that the text is no
    // name and gets no other orders.
    for (unsigned char c : w)
      if (c < 0x80 && !std::isalpha(c) && c != '.' && c != '-' && c != '\'') return {};
  }
  std::string rest;
  for (size_t i = 0; i + 1 < words.size(); ++i) rest += (i ? " " : "") + words[i];
  // "Anna Maria Berg" has the rest "Anna Maria", which gives "Berg, Anna Maria" and "Berg Anna
  // Maria"; the step below adds "Anna Berg", "Berg, Anna" and "Berg Anna".
  std::vector<std::string> orders{words.back() + ", " + rest, words.back() + " " + rest};
  if (words.size() > 2) {  // the middle names are often left out
    const std::string& first = words.front();
    orders.insert(orders.end(), {first + " " + words.back(), words.back() + ", " + first, words.back() + " " + first});
  }
  return orders;
}

// A text as a page label shows it ("PZ876543B-12", "Annex-iv", "Part B-AA") less its page
// number, in any of the label styles; letters count only after a separator.
std::optional<std::string> without_page_number(const std::string& text) {
  // For an empty text or one of spaces alone the search gives npos, and adding 1 wraps it to 0.
  // Spaces at the end are not counted as part of the number.
  size_t end = text.find_last_not_of(' ') + 1;
  if (end == 0) return std::nullopt;
  // Steps back from the end over the characters that belong and gives where their run starts, or
  // end itself when the last one doesn't belong.
  auto run_start = [&](auto belongs) {
    size_t at = end;
    while (at > 0 && belongs(static_cast<unsigned char>(text[at - 1]))) --at;
    return at;
  };
  size_t digits = run_start([](unsigned char c) { return std::isdigit(c) != 0; });
  // In "PZ876543B-12" the end is 12 and the digits start at 10, leaving "PZ876543B-". A text of
  // digits alone starts at 0 and has no stem.
  if (digits < end && digits > 0) return text.substr(0, digits);
  char last = text[end - 1];
  // The longest of three runs counts: small roman, capital roman, or one letter repeated, as in
  // "AA" after "Z". The extra test of c is needed because strchr also finds the closing zero.
  size_t letters = std::min({run_start([](unsigned char c) { return std::strchr("ivxlcdm", c) && c; }),
                             run_start([](unsigned char c) { return std::strchr("IVXLCDM", c) && c; }),
                             run_start([last](unsigned char c) { return c == static_cast<unsigned char>(last) && std::isalpha(c); })});
  // "Annex-iv" has its run at 6, after a hyphen, and gives "Annex-". In "Civic" the run "ivic"
  // starts at 1, right after a letter, so it is part of a word and there is no stem.
  if (letters == end || letters == 0 || std::isalnum(static_cast<unsigned char>(text[letters - 1]))) return std::nullopt;
  return text.substr(0, letters);
}

}  // namespace

ScrubLeft scrub_texts(pdf_document* doc, const std::vector<std::string>& given) {
  std::vector<std::string> texts = given;
  // Goes over given and not texts, since adding to a vector while looping over it may move its
  // elements.
  for (const std::string& text : given)
    for (std::string& order : name_orders(text)) texts.push_back(std::move(order));
  std::vector<std::string> label_texts;
  for (const std::string& text : given)
    if (std::optional<std::string> stem = without_page_number(text)) label_texts.push_back(std::move(*stem));
  std::vector<LooseText> needles = loose_texts(texts);
  // With nothing to look for, the document is left untouched.
  if (needles.empty()) return {};
  // The stems go in apart from the needles: one like "Annex-" may well stand in ordinary text, so
  // it is looked for in label prefixes alone.
  return Scrubber(doc, std::move(needles), loose_texts(label_texts)).run();
}

}  // namespace oz

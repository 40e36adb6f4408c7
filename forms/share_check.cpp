/*
 * Looks through a file on disk for private numbers before it is sent, and writes a copy with the
 * ticked ones taken out. Both calls start from flat_copy, which opens the file anew, so unsaved
 * changes in the open tab play no part. share_check answers items with page, text and rectangle;
 * share_redacted_copy takes such items back and works from them without searching again. It blacks
 * out the pages first, then scrubs the texts elsewhere, and write_copy saves the result beside the
 * file.
 */
#include "forms/share_check.h"

#include <cmath>
#include <optional>
#include <system_error>

#include "ai/utf8.h"
#include "base/path_args.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "document/annots/looks/bake.h"
#include "document/annots/removal/attached_files.h"
#include "document/annots/removal/redact_areas.h"
#include "document/annots/removal/redaction.h"
#include "document/annots/removal/share_scrub.h"
#include "document/annots/removal/text_scrub.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/doc_twin.h"
#include "document/mupdf/file_protection.h"
#include "document/mupdf/mu_context.h"
#include "document/mupdf/mu_pdf.h"
#include "editing/edit_coords.h"
#include "editing/redact/text_redaction.h"
#include "forms/pii_find.h"
#include "forms/share_copies.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_calls.h"

namespace oz::forms {

namespace fs = std::filesystem;

namespace {

struct FlatCopy {
  DocPtr doc;
  std::optional<FileProtection> protection;  // the file's own: its passwords and permissions
  bool signed_file = false;
};

// The lock is let go on return, so reading and searching the file don't hold up the bridge.
std::string tab_password(Bridge& bridge) {
  auto held = bridge.lock();
  return bridge.tab().password.value_or("");
}

// The file as it would be shared, its notes and boxes baked in; none when it can't be read.
std::optional<FlatCopy> flat_copy(const fs::path& file, const std::string& password) {
  try {
    DocPtr opened = open_pdf_bytes(read_file(file));
    pdf_document* doc = opened.get();
    bool locked = mu_call([&](fz_context* c) noexcept { return pdf_needs_password(c, doc); });
    // The tab's password is tried on whichever file was named; a file that needs another one
    // counts as unreadable.
    if (locked && !mu_call([&](fz_context* c) noexcept { return pdf_authenticate_password(c, doc, password.c_str()); }))
      return std::nullopt;
    // Protection and signatures are read from the opened file, not from the twin that gets baked.
    // The password goes along only when the file asked for one.
    FlatCopy copy{twin_of(doc), FileProtection::of(doc, locked ? password : ""),
                  mu_call([&](fz_context* c) noexcept { return pdf_count_signatures(c, doc); }) > 0};
    bake_annotations(copy.doc.get());
    return copy;
  } catch (const std::exception&) {
    log().info("couldn't open " + file.string() + " to check it");
    return std::nullopt;
  }
}

bool is_pdf(const fs::path& file) { return ascii_lower(file.extension().string()) == ".pdf"; }

double round3(double v) { return std::nearbyint(v * 1000) / 1000; }

// Whether the open document is that file as it stands on disk, with all these pages.
bool shows(Bridge& bridge, const fs::path& file, int highest_page) {
  Tab& tab = bridge.tab();
  if (!tab.model) return false;
  std::optional<fs::path> own = on_disk(tab);
  std::error_code e1, e2;
  // Unsaved changes could have moved things away from the rectangles found on disk. Pages count
  // from 0, so a highest page of 4 needs a page count of at least 5.
  return !tab.model->dirty() && own && fs::equivalent(*own, file, e1) && !e1 && !e2 &&
         tab.model->page_count() > highest_page;
}

// Takes the letters out under a thin band through each rectangle and blacks it over.
void black_out_on(pdf_document* doc, int i, const std::vector<Rect>& rects) {
  std::vector<RedactArea> areas;
  // The text is read once, before anything is removed, so each rectangle is matched against the
  // untouched page.
  PageText text = read_page_text(load_page(doc, i).get());
  for (const Rect& r : rects) {
    std::optional<WordRedaction> words = text_redaction(text, r);
    // Where no words are found under the rectangle, the rectangle itself becomes the area, so a
    // spot without text is still blacked out.
    std::vector<RedactArea> more = words ? word_areas(words->bands, {words->box}) : rect_areas({r});
    areas.insert(areas.end(), more.begin(), more.end());
  }
  redact_areas(doc, i, areas);
}

// The copy goes without the file's attachments, which weren't looked through.
std::string left_out_note(const std::vector<std::string>& attached) {
  if (attached.empty()) return "";
  std::string names;
  for (const std::string& name : attached) names += (names.empty() ? "" : ", ") + name;
  return std::string(attached.size() == 1 ? " The copy leaves out the attached file " : " The copy leaves out the attached files ") +
         names + ".";
}

Rect rect_in(const Record& list) {
  Rect r = rect_of(list);
  // Puts the corners in order, whichever way round they were sent: 50, 20, 10, 5 becomes 10, 5,
  // 50, 20.
  return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

}  // namespace

Record share_check(Bridge& bridge, const Args& args) {
  args.at_most(1);
  Record items = Record::array();
  fs::path file = args.has(0) && args.at(0).is_string() ? fs::path(usable_path(args.at(0).get<std::string>())) : fs::path();
  std::error_code error;
  // Having nothing to check is no error: a missing path, another file type or, below, an
  // unreadable file gives an empty list without an attachments note.
  if (file.empty() || !is_pdf(file) || !fs::exists(file, error)) return {{"items", items}};
  std::optional<FlatCopy> copy = flat_copy(file, tab_password(bridge));
  if (!copy) return {{"items", items}};
  std::vector<PiiFind> finds = find_private(copy->doc.get());
  std::string attachments_note = unread_attachments_note(copy->doc.get());
  // The finds hold their own text and rectangles, so the copy can go before the lock is taken.
  copy.reset();
  int highest = -1;
  for (const PiiFind& f : finds) highest = std::max(highest, f.page);
  auto held = bridge.lock();
  bool shown = !finds.empty() && shows(bridge, file, highest);
  // The id is the list's size before the item goes in, so ids run from 0 in the order of the
  // finds. When the open document doesn't match the file, "shown" is null.
  for (const PiiFind& f : finds)
    items.push_back({{"id", int(items.size())},
                     {"page", f.page},
                     {"kind", f.kind},
                     {"label", f.label},
                     {"text", f.text},
                     {"context", ai::utf8_clip(f.line, 120)},
                     {"rect", Record::array({round3(f.rect.x0), round3(f.rect.y0), round3(f.rect.x1), round3(f.rect.y1)})},
                     {"shown", shown ? display_rect(*bridge.tab().model, f.page, f.rect) : Record()}});
  return {{"items", items}, {"attachments_note", attachments_note}};
}

Record share_redacted_copy(Bridge& bridge, const Args& args) {
  args.at_most(2);
  if (!args.at(0).is_string()) throw ArgError("the path must be text");
  fs::path file = usable_path(args.at(0).get<std::string>());
  const Record& items = args.has(1) ? args.at(1) : Record();
  if (!items.is_array() || items.empty()) throw UserError("Tick at least one number to black out.");
  // Rectangles are gathered per page, in the order the pages first turn up: items on pages 3, 0, 3
  // give page 3 with two rectangles and page 0 with one. black_out_on then runs once for each
  // page.
  std::vector<std::pair<int, std::vector<Rect>>> by_page;
  std::vector<std::string> texts;
  for (const Record& item : items) {
    if (!item.is_object() || !item.value("page", Record()).is_number_integer()) throw ArgError("each item needs a page");
    // The text is optional: an item without it has its rectangle blacked out but gives scrub_texts
    // nothing to look for.
    if (item.value("text", Record()).is_string()) texts.push_back(item["text"].get<std::string>());
    int page = item["page"].get<int>();
    Rect rect = rect_in(item.value("rect", Record()));
    auto it = std::find_if(by_page.begin(), by_page.end(), [&](const auto& p) { return p.first == page; });
    if (it == by_page.end()) it = by_page.insert(by_page.end(), {page, {}});
    it->second.push_back(rect);
  }
  std::optional<FlatCopy> copy = flat_copy(file, tab_password(bridge));
  if (!copy) throw UserError(file.filename().string() + " couldn't be opened to make a copy without the numbers.");
  pdf_document* doc = copy->doc.get();
  int pages = mu_call([&](fz_context* c) noexcept { return pdf_count_pages(c, doc); });
  for (const auto& [page, rects] : by_page)
    if (page >= 0 && page < pages) black_out_on(doc, page, rects);
  // Beyond the pages, as removing them for good in the document does: the title in every
  // viewer's window bar, bookmarks, links, page labels. Attachments go with scrub_for_sharing.
  std::vector<std::string> attached = attached_file_names(doc);  // by the names the person knows
  scrub_texts(doc, texts);
  // Comes after the attachment names are read, as the attachments are gone once this has run.
  scrub_for_sharing(doc);
  // The copy keeps the file's own protection: an owner's restrictions as much as a password.
  pdf_write_options options = save_options("", "");
  if (copy->protection) {
    options = copy->protection->put_on(doc, options);
    // Not written with it (the kept protection is), but the copy is opened again with it.
    fz_strlcpy(options.upwd_utf8, copy->protection->password().c_str(), sizeof options.upwd_utf8);
  }
  // At level 4 MuPDF leaves out unreferenced objects and merges duplicates, streams included, so
  // objects the removal cut loose aren't written along.
  options.do_garbage = 4;
  // An earlier ending is replaced: Tax_final.pdf gives Tax_redacted.pdf.
  fs::path saved = write_copy(doc, file.parent_path() / (sharing_stem(file) + "_redacted.pdf"), options);
  size_t n = items.size();
  log().info("copy without " + std::to_string(n) + " private number(s): " + saved.string());
  std::string status = "Saved " + saved.filename().string() + " with " + std::to_string(n) +
                       (n == 1 ? " number" : " numbers") + " blacked out for good. Your document still has them.";
  if (copy->signed_file) status += " The copy isn't digitally signed - blacking out changes what was signed.";
  status += left_out_note(attached);
  return {{"saved", saved.string()}, {"status", status}};
}

}  // namespace oz::forms

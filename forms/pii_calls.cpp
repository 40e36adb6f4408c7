/*
 * Finds personal details in the open document and removes the ones picked. A scan loads the saved
 * details, searches the pages under the bridge's lock, then may ask a decisions service to rate
 * the doubtful finds. A redaction takes a list of such items back, checks them all, then blacks
 * out their areas and scrubs their texts from the rest of the file. Nothing is kept between the
 * two calls: page, rectangle and text travel in the items.
 */
#include "ai/ai_settings.h"
#include "ai/utf8.h"
#include "base/errors.h"
#include "base/text.h"
#include "document/annots/removal/text_scrub.h"
#include "document/model/model_step.h"
#include "document/mupdf/mu_pdf.h"
#include "editing/edit_coords.h"
#include "editing/edit_result.h"
#include "editing/redact/black_out.h"
#include "forms/ai_outcome.h"
#include "forms/decide.h"
#include "forms/details.h"
#include "forms/fill_calls.h"
#include "forms/pii_checks.h"
#include "forms/pii_find.h"
#include "shell/bridge/bridge.h"

namespace oz::forms {

namespace {

// Finds at this confidence or above are not asked about: an NHS number at 0.85 is left alone, a
// phone number at 0.8 or a postcode at 0.7 is doubtful.
constexpr double SURE = 0.85;
// Doubtful finds past this many keep the confidence their pattern gave them.
constexpr size_t MAX_ASKED = 400;

// The decisions provider the settings name, empty when the AI is off or none is named.
std::string decide_provider(const Record& cfg) {
  if (!cfg.value("enabled", false)) return "";
  std::string provider = cfg["decide"].value("provider", "none");
  return provider == "none" ? "" : provider;
}

// Doubtful items go to the decisions service only with the person's consent for it, and
// never with their digits.
AiOutcome ask_about_doubtful(Record& items, bool agree) {
  // Ratings are written back through the pointers in `asked`, which hold only while nothing is
  // added to or taken from `items`. Each early return leaves the items as they were.
  AiOutcome out;
  Record questions = Record::object(), lines = Record::object();
  std::vector<Record*> asked;
  for (Record& item : items) {
    if (item["conf"].get<double>() >= SURE || asked.size() >= MAX_ASKED) continue;
    std::string id = "c" + std::to_string(item["id"].get<int>());
    questions[id] = {{"type", "noul"},
                     {"instructions", "Is \u201c" + masked_digits(item["text"].get<std::string>()) + "\u201d in item " + id +
                                          " a piece of someone's personal, contact or financial information?"},
                     {"criteria",
                      {{"true", "It identifies or contacts a person, or is their bank, card, health or ID number."},
                       {"false", "It's something else, like a reference number, price, date of an event or a company detail."}}}};
    // The line around a find can hold other numbers, so it is masked as a whole too.
    lines[id] = masked_digits(item["context"].get<std::string>());
    asked.push_back(&item);
  }
  if (asked.empty()) return out;
  Record cfg = ai::ai_cfg();
  std::string provider = decide_provider(cfg);
  if (provider.empty()) return out;
  // Consent is kept per provider, so naming another one in the settings asks again.
  if (!cfg["consent"].value(provider, false)) {
    if (!agree) {
      out.note = "Nothing was sent - agree to send the doubtful finds (digits hidden) to the quick-decisions service first.";
      return out;
    }
    ai::ai_update([&](Record& c) { c["consent"][provider] = true; });
  }
  try {
    Record answers = decide(questions, {{"items", lines}});
    // Set once the service has replied, even if no answer below turns out usable.
    out.used = true;
    // An answer that is missing or has no number leaves its item's confidence and "ai" flag alone;
    // the other answers still count.
    for (Record* item : asked) {
      std::string id = "c" + std::to_string((*item)["id"].get<int>());
      auto a = answers.find(id);
      if (a == answers.end() || !a->is_object()) continue;
      auto noul = a->find("noul");
      if (noul == a->end() || !noul->is_number()) continue;
      (*item)["conf"] = round2(noul->get<double>());
      (*item)["ai"] = true;
    }
  } catch (const UserError& e) {
    out.note = e.what();
  } catch (const std::exception&) {
    out.note = "The quick-decisions service couldn't rate the doubtful finds this time - they keep their own confidence.";
  }
  return out;
}

std::string removed_status(size_t n, const ScrubLeft& left) {
  // What is promised depends on what the scrub left: the whole file when no attachment holds the
  // text, else only the pages. Two items and one attachment give "Removed 2 items for good" and "1
  // attachment still holds it".
  std::string removed = "Removed " + std::to_string(n) + (n == 1 ? " item" : " items") + " for good";
  if (left.attachments == 0) return removed + " - the text is gone from the file, not just covered. Save to keep it.";
  int k = left.attachments;
  return removed + " - the text is gone from the pages, not just covered, but " + std::to_string(k) +
         (k == 1 ? " attachment still holds it" : " attachments still hold it") +
         ". Save to keep it.";
}

// The page shows one note: why the saved details weren't looked for, then the AI's.
Record notes(const std::string& details, const Record& ai) {
  // Without a details note the AI's note passes through as it is; one that isn't text, or is
  // empty, adds nothing to the details note.
  if (details.empty()) return ai;
  if (!ai.is_string() || ai.get<std::string>().empty()) return details;
  return details + " " + ai.get<std::string>();
}

}  // namespace

Record pii_scan(Bridge& bridge, const Args& args) {
  args.at_most(2);
  bool use_ai = args.flag_or(0, true);
  bool agree = args.flag_or(1, false);
  // The pages are still searched when the saved details can't be read (a locked keyring).
  std::vector<OwnDetail> own;
  std::string details_note;
  try {
    own = own_details(load_details());
  } catch (const UserError& e) {
    details_note = e.what();
  }
  Record items = Record::array();
  std::string attachments_note;
  {
    // Held only while the document is read. The block ends before the decisions service is asked,
    // so a slow reply doesn't keep the bridge locked; the items are copies by then.
    auto held = bridge.lock();
    PdfModel& model = bridge.need_doc();
    model.release_held_page();
    std::vector<PiiFind> finds = find_personal(model.doc(), own);
    attachments_note = unread_attachments_note(model.doc());
    // Ids run from 0 in page order, as each item takes the list's size before it joins.
    for (const PiiFind& f : finds)
      items.push_back({{"id", int(items.size())},
                       {"page", f.page},
                       {"kind", f.kind},
                       {"label", f.label},
                       {"text", f.text},
                       {"rect", display_rect(model, f.page, f.rect)},
                       {"conf", f.conf},
                       {"context", ai::utf8_clip(f.line, 120)},
                       {"ai", false}});
  }
  AiOutcome ai = use_ai ? ask_about_doubtful(items, agree) : AiOutcome{};
  // "details_saved" is also true when reading the details failed, so an unreadable store isn't
  // reported as an empty one.
  return {{"items", items},
          {"ai_used", ai.used},
          {"ai_note", notes(details_note, ai.note)},
          {"attachments_note", attachments_note},
          {"details_saved", !own.empty() || !details_note.empty()}};
}

namespace {

bool is_text(const Record& item, const char* key, const std::string& text) {
  const Record& value = item.value(key, Record());
  return value.is_string() && value.get<std::string>() == text;
}

// The person's own full name: their surname alone also names them wherever it is stored.
bool own_full_name(const Record& item) {
  // The label must match, letter for letter, what own_details builds from "Your " and the
  // lower-cased description; otherwise the surname isn't scrubbed.
  return is_text(item, "kind", "yours") && is_text(item, "label", "Your full name") &&
         item.value("text", Record()).is_string() && item["text"].get<std::string>().find(' ') != std::string::npos;
}

std::string surname_of(const std::string& name) {
  // Trailing spaces go first, or the last word would come out empty: "A B Last " gives "Last". A
  // name without a space comes back whole.
  std::string trimmed = name.substr(0, name.find_last_not_of(' ') + 1);
  return trimmed.substr(trimmed.rfind(' ') + 1);
}

}  // namespace

Record pii_redact(Bridge& bridge, const Args& args) {
  args.at_most(1);
  const Record& items = args.at(0);
  if (!items.is_array()) throw ArgError("items must be a list");
  if (items.empty()) throw UserError("Tick at least one item to remove.");
  auto held = bridge.lock();
  PdfModel& model = bridge.need_doc();
  // Every page and rectangle is checked before anything changes.
  std::vector<std::pair<int, std::vector<Rect>>> by_page;
  std::vector<std::string> texts;
  for (const Record& item : items) {
    if (!item.is_object()) throw ArgError("each item needs a page and a rect");
    // An item without text is still blacked out on its page; it just adds nothing to scrub
    // elsewhere.
    if (item.value("text", Record()).is_string()) texts.push_back(item["text"].get<std::string>());
    if (own_full_name(item)) texts.push_back(surname_of(item["text"].get<std::string>()));
    int page = 0;
    page_ok(bridge, item.value("page", Record()), page);
    Rect rect = page_rect(model, page, item.value("rect", Record()));
    // Rectangles are gathered by page, so each page is redacted once with all of its areas.
    auto it = std::find_if(by_page.begin(), by_page.end(), [&](const auto& p) { return p.first == page; });
    if (it == by_page.end()) it = by_page.insert(by_page.end(), {page, {}});
    it->second.push_back(rect);
  }
  ScrubLeft left;
  one_step(model, [&] {
    model.release_held_page();
    for (const auto& [page, rects] : by_page) redact_areas(model.doc(), page, black_out_areas(model, page, rects));
    left = scrub_texts(model.doc(), texts);  // the same text in metadata, bookmarks, notes, boxes, scripts
  });
  // Counts items, not numbers: one wrapped over two lines is found as two items and counts twice.
  return edit_result(bridge, std::nullopt, removed_status(items.size(), left));
}

}  // namespace oz::forms

/*
 * Finds the open documents with unsaved changes, words one question about them and runs the steps
 * of closing. confirm_close asks first, and a no returns before anything is kept or updated.
 * Otherwise the changes are kept before the update hook runs, and a std::exception from that hook
 * is logged without stopping the close.
 */
#include "shell/startup/closing.h"

#include "document/model/pdf_model.h"
#include "shell/startup/brand.h"
#include "shell/bridge/bridge.h"
#include "base/log.h"

namespace oz {

namespace {

constexpr size_t MAX_NAMED = 6;

// Two items give "a and b", three give "a, b and c".
std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += (i + 1 == items.size()) ? " and " : ", ";
    text += items[i];
  }
  return text;
}

std::string kept_paragraph(const std::vector<UnsavedDoc>& docs) {
  size_t kept = 0;
  // Adding the bools counts the kept documents. None gives no paragraph, some a general sentence,
  // and all a sentence worded for one document or several.
  for (const auto& d : docs) kept += d.kept;
  if (kept == 0) return "";
  if (kept < docs.size()) return "\n\nChanges to documents without a password are kept: open them again to put them back.";
  return std::string("\n\nThey're kept: open ") + (docs.size() == 1 ? "this document" : "them") +
         " again to put them back.";
}

}  // namespace

std::optional<std::string> closing_question(const std::vector<UnsavedDoc>& docs, const std::string& last_words) {
  if (docs.empty()) return std::nullopt;
  std::string question;
  if (docs.size() == 1) {
    question = "You have changes to " + docs[0].name + " that aren't saved. " + last_words + " anyway?";
  } else {
    std::vector<std::string> names;
    for (size_t i = 0; i < docs.size() && i < MAX_NAMED; ++i) names.push_back(docs[i].name);
    // Eight documents give six names and "2 more", which joined turns into "a, b, c, d, e, f and 2
    // more".
    if (docs.size() > MAX_NAMED) names.push_back(std::to_string(docs.size() - MAX_NAMED) + " more");
    question = "You have changes that aren't saved in " + std::to_string(docs.size()) +
               " documents: " + joined(names) + ". " + last_words + " anyway?";
  }
  return question + kept_paragraph(docs);
}

std::vector<UnsavedDoc> unsaved_docs(Bridge& bridge) {
  std::vector<UnsavedDoc> docs;
  // Held until the return, so the whole list is gathered under one hold of the lock.
  auto held = bridge.lock();
  for (const auto& tab : bridge.open_tabs()) {
    if (!tab->model || !tab->model->dirty()) continue;
    // Counted as kept only when keeping would really write it: an offer of earlier
    // changes still waiting for an answer means nothing is kept for the tab.
    bool kept = tab->kept_key && !tab->password && !tab->kept_offered;
    docs.push_back({tab->name(), kept});
  }
  return docs;
}

std::optional<std::string> unsaved_message(Bridge& bridge, const std::string& last_words) {
  return closing_question(unsaved_docs(bridge), last_words);
}

void keep_all(Bridge& bridge) {
  // pinned gives back a callable for the tab, and the trailing call runs it at once, so the tabs
  // are handled one after another.
  for (const auto& tab : bridge.open_tabs()) bridge.pinned([&bridge] { bridge.hooks.keep_now(); }, tab)();
}

bool confirm_close(Bridge& bridge) {
  std::optional<std::string> question = unsaved_message(bridge, "Close " + brand().name);
  PageWindow* window = bridge.window();
  // Without a window nobody can be asked, and closing goes on as if the answer were yes.
  if (question && window && !window->ask_yes_no("Unsaved changes", *question)) return false;
  keep_all(bridge);
  try {
    bridge.hooks.update_on_exit(false);
  } catch (const std::exception& e) {
    log().error(std::string("update on exit: ") + e.what());
  }
  return true;
}

}  // namespace oz

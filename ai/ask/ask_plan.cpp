/*
 * Works out what one question sends: make_plan reads the page texts, finds the pages that are
 * pictures, words the prompt, chooses pages within the limits in prompts() and builds the document
 * block from the text pages. Picture pages stay out of that block and are listed in picture_pages;
 * block_with_read_pages builds a block with their read text put in. A missing question or
 * selection is reported before pages are chosen.
 */
#include "ai/ask/ask_plan.h"

#include <algorithm>
#include <regex>
#include <set>

#include "ai/docprep/doc_prep.h"
#include "ai/docprep/page_choice.h"
#include "ai/prompts.h"
#include "ai/utf8.h"
#include "base/errors.h"
#include "base/text.h"
#include "document/text/unicode_text.h"

namespace oz::ai {

namespace {

constexpr size_t kQuestionLimit = 4000;
constexpr size_t kLabelSelection = 140;

// Goes through UTF-32 so that trimming works on whole code points, not bytes.
std::string clean(std::string_view text) { return u32_to_utf8(oz::trim(utf8_to_u32(text))); }

std::string one_line(std::string_view text) { return clean(u32_to_utf8(oz::single_spaced(utf8_to_u32(text)))); }

std::string question_prompt(const AskInput& input) {
  const Prompts& p = prompts();
  std::string question = clean(input.question);
  if (input.mode == "explain") {
    std::string selection = input.selection ? clean(*input.selection) : "";
    if (selection.empty()) throw UserError("Select some text first, then choose Explain.");
    // Pages count from 0 inside and from 1 in the prompt: 4 becomes "5", and no page becomes "1".
    std::string page = std::to_string(input.page.value_or(0) + 1);
    std::string out = fill_template(p.json["explain"].get<std::string>(),
                                    {{"page", page}, {"selection", utf8_clip(selection, kQuestionLimit)}});
    if (!question.empty())
      out += "\n\n" + fill_template(p.json["explain_question"].get<std::string>(), {{"question", question}});
    return out;
  }
  // A mode with a prompt of its own ignores the typed question.
  if (auto mode = p.modes.find(input.mode); mode != p.modes.end()) return mode->second;
  if (input.mode == "card") return p.card["prompt"].get<std::string>();
  if (question.empty()) throw UserError("Type a question first.");
  return utf8_clip(question, kQuestionLimit);
}

// The chosen pages: the first max_images of a scan, else the pages that fit the budget with the
// first max_images picture pages.
void choose_pages(AskPlan& plan, const AskInput& input, const std::set<int>& pictures) {
  const Prompts& p = prompts();
  int n = int(plan.texts.size());
  // Each page is a picture: with 12 pages and max_images 10, pages 0 to 9 are taken and partial is
  // true. make_plan has already refused a document without pages, which would also pass this test.
  if (int(pictures.size()) == n) {
    for (int i = 0; i < std::min(n, p.max_images); ++i) plan.pages.push_back(i);
    plan.partial = n > p.max_images;
    return;
  }
  std::string query = clean(input.question);
  if (input.selection && !clean(*input.selection).empty()) query += (query.empty() ? "" : " ") + clean(*input.selection);
  PagePick pick = pick_pages(plan.texts, query, input.mode, p.max_chars, p.stop);
  // Written back to plan.texts, so both block builders use the shortened text.
  if (pick.clipped) plan.texts[size_t(*pick.clipped)] = utf8_clip(plan.texts[size_t(*pick.clipped)], size_t(p.max_chars));
  // The set drops duplicates and keeps the pages in order.
  std::set<int> chosen(pick.pages.begin(), pick.pages.end());
  int added = 0;
  for (int i : pictures)
    if (added++ < p.max_images) chosen.insert(i);
  plan.pages.assign(chosen.begin(), chosen.end());
  plan.partial = pick.partial;
}

void add_page_on_screen(AskPlan& plan, std::optional<int> page) {
  if (!page || *page < 0 || *page >= plan.page_count) return;
  if (std::find(plan.pages.begin(), plan.pages.end(), *page) != plan.pages.end()) return;
  // A partial choice is taken as full, so its last page makes room: pages 0, 1, 2 with page 7 on
  // screen become 0, 1, 7.
  if (plan.partial && !plan.pages.empty()) plan.pages.pop_back();
  plan.pages.push_back(*page);
  std::sort(plan.pages.begin(), plan.pages.end());
}

}  // namespace

std::string turn_label(const AskInput& input) {
  static const std::map<std::string, std::string> labels = {
      {"summary", "Summarise this document"}, {"todo", "What do I need to do?"}, {"dates", "Dates, deadlines & money"}};
  if (auto hit = labels.find(input.mode); hit != labels.end()) return hit->second;
  if (input.mode == "card") return prompts().card.value("label", "Letter card");
  if (input.mode == "explain") {
    std::string selection = one_line(input.selection.value_or(""));
    // A selection of 200 characters shows its first 140 and "…"; the prompt has its own, larger
    // limit.
    if (utf8_length(selection) > kLabelSelection) selection = utf8_clip(selection, kLabelSelection) + "\u2026";
    return "Explain: \u201C" + selection + "\u201D";
  }
  // A mode known only from the prompts has no wording here, so its id is the label.
  if (prompts().modes.count(input.mode)) return input.mode;
  return utf8_clip(clean(input.question), kQuestionLimit);
}

AskPlan make_plan(Bridge& bridge, const AskInput& input) {
  AskPlan plan;
  plan.mode = input.mode;
  PageTexts read = document_texts(bridge);
  plan.texts = std::move(read.texts);
  plan.name = std::move(read.name);
  plan.page_count = int(plan.texts.size());
  std::set<int> pictures = picture_pages(bridge, plan.texts);
  plan.pictures.assign(plan.texts.size(), false);
  for (int i : pictures) plan.pictures[size_t(i)] = true;
  bool any_text = std::any_of(plan.texts.begin(), plan.texts.end(), [](const auto& t) { return !is_blank_utf8(t); });
  if (!any_text && pictures.empty()) throw UserError("This document has no text or pictures of text to read.");
  plan.prompt = question_prompt(input);
  plan.label = turn_label(input);
  choose_pages(plan, input, pictures);
  add_page_on_screen(plan, input.page);
  std::vector<int> text_pages;
  // The order of picture_pages matters later: block_with_read_pages matches read[k] to
  // picture_pages[k].
  for (int i : plan.pages) (pictures.count(i) ? plan.picture_pages : text_pages).push_back(i);
  if (!text_pages.empty()) plan.document = document_block(plan.texts, text_pages, plan.name);
  plan.chars = utf8_length(plan.document);
  return plan;
}

std::string block_with_read_pages(const AskPlan& plan, const std::vector<std::string>& read) {
  std::vector<std::string> texts = plan.texts;
  // Works on a copy of the texts; with fewer texts read than picture pages, the rest keep the text
  // they had.
  for (size_t k = 0; k < plan.picture_pages.size() && k < read.size(); ++k)
    texts[size_t(plan.picture_pages[k])] = read[k];
  return document_block(texts, plan.pages, plan.name);
}

}  // namespace oz::ai

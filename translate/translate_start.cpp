/*
 * Turns the asked pages and language into a TranslateSetup and starts a job with it.
 * translate_setup gathers the texts, keys and target along with the callbacks the job uses while
 * it runs, and picks the pages to send; recall comes before that choice so that remembered
 * translations can count. translate_start then builds the answer and passes the setup on to
 * start_translate_job.
 */
#include "translate/translate_start.h"

#include <algorithm>

#include "ai/ai_settings.h"
#include "ai/docprep/doc_prep.h"
#include "ai/prompts.h"
#include "ai/rules.h"
#include "base/errors.h"
#include "shell/bridge/bridge.h"
#include "shell/memory/memory_store.h"
#include "translate/bridge_translate.h"
#include "translate/fingerprints.h"
#include "translate/job_pages.h"
#include "translate/kept_translations.h"
#include "translate/languages.h"
#include "translate/translate_target.h"

namespace oz::translate {

namespace {

// A missing or non-integer "at_once" counts as 4, and 0 is raised to 1; ai::at_once then has the
// last word for this provider and base.
int at_once_of(const Record& section, const ai::AiTarget& target) {
  int n = section.contains("at_once") && section["at_once"].is_number_integer() ? section["at_once"].get<int>() : 4;
  return ai::at_once(target.provider, target.base, std::clamp(n, 1, MOST_AT_ONCE));
}

}  // namespace

TranslateSetup translate_setup(Bridge& bridge, const std::shared_ptr<TranslateTables>& tables, const Record& pages,
                               const Record& language, bool again) {
  if (ai::ai_cfg().value("enabled", false) != true) throw UserError(AI_OFF);
  TranslateSetup s;
  s.language = language_name(language.is_string() ? language.get<std::string>() : std::string());
  ai::PageTexts prepared = ai::document_texts(bridge);
  s.order = job_pages(pages, int(prepared.texts.size()));
  s.pictures = ai::picture_pages(bridge, prepared.texts);
  DocumentKeys keys = document_keys(bridge, *tables);
  recall(*tables, memory_store(), keys.doc, keys.memory, prepared.texts, s.language, prompt_version());

  // Looks at this job's pages only; a picture page elsewhere in the document doesn't count here.
  bool involved = std::any_of(s.order.begin(), s.order.end(), [&](int p) { return s.pictures.count(p) > 0; });
  Record cfg = ai::ai_cfg();
  s.target = translate_target(cfg, involved);
  // Consent stands from here on, whatever becomes of the job.
  if (!cfg["consent"].value(s.target.provider, false))
    ai::ai_update([&](Record& c) { c["consent"][s.target.provider] = true; });
  s.see = pictures_seen(s.target, !s.pictures.empty());

  s.tables = tables;
  s.doc = keys.doc;
  // Holds its own copies of the memory key and language, since it runs after this function has
  // returned.
  s.keep = [memory = keys.memory, language = s.language](int index, const std::string& text,
                                                         const std::string& translation) {
    keep(memory_store(), memory, language, index, text, translation, prompt_version());
  };
  s.section = ai::prompts().json["translate"];
  // Moved only now because the steps above still read the prepared texts; from here on they are in
  // s.texts.
  s.texts = std::move(prepared.texts);
  s.name = std::move(prepared.name);
  s.who = ai::short_name(s.target.provider, s.target.base);
  s.workers = at_once_of(s.section, s.target);
  // With pages {0, 1, 2} and only 1 stored, 0 and 2 are sent; `again` sends all three. The job
  // fills in the unsent ones from the tables.
  for (int page : s.order)
    if (again || !tables->translation(s.doc, s.language, page, s.texts[size_t(page)])) s.send.push_back(page);
  s.resolve = [](bool picture) { return translate_target(ai::ai_cfg(), picture, true).model; };
  // This callback and the two below hold the bridge by reference, so it must outlive the job.
  s.jpeg = [&bridge](int page) { return ai::page_jpeg(bridge, page, ai::prompts().image_edge); };
  s.read = [&bridge](int page) { return ai::ocr_page(bridge, page); };
  s.wrap = [&bridge](std::function<void()> f) { return std::function<void()>(bridge.pinned(std::move(f))); };
  return s;
}

Record translate_start(TranslateSetup setup, std::function<void(std::function<void()>)> start_thread) {
  // Built before the setup is moved into the job. "pages" counts the job's pages, those already
  // stored included.
  Record answer{{"pages", setup.order.size()},
                {"provider", setup.who},
                {"model", setup.target.model},
                {"language", setup.language}};
  answer["job"] = start_translate_job(std::move(setup), std::move(start_thread));
  return answer;
}

Record translate_start(Bridge& bridge, const std::shared_ptr<TranslateTables>& tables, const Record& pages,
                       const Record& language, bool again) {
  return translate_start(translate_setup(bridge, tables, pages, language, again),
                         [&bridge](std::function<void()> body) { bridge.thread(std::move(body)).start(); });
}

}  // namespace oz::translate

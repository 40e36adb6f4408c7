/*
 * Adds the translation calls to the bridge's call table and answers the short ones itself. One set
 * of tables is made at registration and shared by the start, status, cancel and cached calls and
 * by the quit hook, so they all look up jobs and pages in the same place. Starting, saving and the
 * panel's options are handed on to their own functions.
 */
#include "translate/bridge_translate.h"

#include <chrono>
#include <memory>

#include "ai/docprep/doc_prep.h"
#include "base/errors.h"
#include "shell/bridge/bridge.h"
#include "shell/memory/memory_store.h"
#include "translate/fingerprints.h"
#include "translate/kept_translations.h"
#include "translate/languages.h"
#include "translate/translate_job.h"
#include "translate/translate_options.h"
#include "translate/translate_save.h"
#include "translate/translate_start.h"

namespace oz {

namespace {
constexpr auto kQuitWait = std::chrono::seconds(5);
}  // namespace

translate::DocumentKeys translate::document_keys(Bridge& bridge, TranslateTables& tables) {
  // One hold of the bridge's lock covers both keys, so they are taken from the same tab.
  BridgeLock held = bridge.lock();
  Tab& tab = bridge.tab();
  return {document_key(tab, tables), memory_key(tab)};
}

Record translate::language_answer(std::string_view typed) {
  try {
    return Record{{"language", language(typed).name}};
  } catch (const UserError& e) {
    // An unknown language is an answer here, not an error: the message goes back with at most
    // three suggested names.
    Found found = find_languages(typed);
    if (found.names.size() > 3) found.names.resize(3);
    return Record{{"suggest", found.names}, {"message", e.what()}};
  }
}

Record translate::cached_answer(Bridge& bridge, TranslateTables& tables, std::string_view typed) {
  std::string name = language_name(typed);
  ai::PageTexts prepared = ai::document_texts(bridge);
  DocumentKeys keys = document_keys(bridge, tables);
  // Recall must come before the answer is built, as cached_pages is handed only the tables and not
  // the memory store.
  recall(tables, memory_store(), keys.doc, keys.memory, prepared.texts, name, prompt_version());
  return Record{{"language", name}, {"pages", cached_pages(tables, keys.doc, name, prepared.texts)}};
}

void add_translate_part(Bridge& bridge) {
  // The handlers and the quit hook each hold a copy of this pointer, so the tables live until the
  // last of them is gone.
  auto tables = std::make_shared<translate::TranslateTables>();
  CallTable& calls = bridge.calls();
  calls.add({"translate_language", TRANSLATE_OWNER, Wrapper::safe, [](Bridge&, const Args& a) {
               a.at_most(1);
               return translate::language_answer(a.has(0) ? a.text(0) : std::string());
             }});
  calls.add({"translate_options", TRANSLATE_OWNER, Wrapper::safe, [](Bridge& b, const Args& a) {
               a.at_most(0);
               return translate::translate_options(b);
             }});
  calls.add({"translate_start", TRANSLATE_OWNER, Wrapper::safe, [tables](Bridge& b, const Args& a) {
               a.at_most(3);
               // Only a true boolean counts; a missing argument or one of another type means
               // false.
               bool again = a.has(2) && a.at(2).is_boolean() && a.at(2).get<bool>();
               return translate::translate_start(b, tables, a.has(0) ? a.at(0) : Record(), a.has(1) ? a.at(1) : Record(),
                                                 again);
             }});
  calls.add({"translate_status", TRANSLATE_OWNER, Wrapper::safe, [tables](Bridge&, const Args& a) {
               a.at_most(1);
               // An id that is missing or not a string ends like an unknown one, with the message
               // that the job is gone.
               auto job = a.has(0) && a.at(0).is_string() ? tables->job(a.text(0)) : nullptr;
               if (!job) throw UserError(translate::JOB_GONE);
               return job->status();
             }});
  calls.add({"translate_cancel", TRANSLATE_OWNER, Wrapper::safe, [tables](Bridge&, const Args& a) {
               a.at_most(1);
               // This only sets the job's flag and doesn't wait for its threads. An unknown id
               // gets "ok" as well, so a late or repeated cancel is no error.
               if (auto job = a.has(0) && a.at(0).is_string() ? tables->job(a.text(0)) : nullptr) job->cancel = true;
               return Record{{"ok", true}};
             }});
  calls.add({"translate_cached", TRANSLATE_OWNER, Wrapper::safe, [tables](Bridge& b, const Args& a) {
               a.at_most(1);
               return translate::cached_answer(b, *tables, a.has(0) ? a.text(0) : std::string());
             }});
  add_translate_save_calls(calls);
  // A job's threads read the tabs: they end before the bridge does.
  bridge.hooks.at_quit.push_back([tables] { tables->stop_all(kQuitWait); });
}

}  // namespace oz

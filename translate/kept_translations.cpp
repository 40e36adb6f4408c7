/*
 * Moves translations between a document's lasting memory and the tables of this run. recall copies
 * in the kept ones whose hash matches the present page text and version; cached_pages reads the
 * tables alone, so recall has to run first for kept ones to appear. keep writes to the memory and
 * leaves the tables as they are. Without a memory key both recall and keep do nothing, which keeps
 * documents with a password out of the memory.
 */
#include "translate/kept_translations.h"

#include <system_error>

#include "base/log.h"
#include "document/model/pdf_model.h"
#include "document/stores/docmemory.h"
#include "shell/bridge/tab.h"
#include "translate/fingerprints.h"

namespace oz::translate {

std::string document_key(const Tab& tab, TranslateTables& tables) {
  if (tab.source) return tab.source->string();
  if (tab.model && tab.model->path()) return tab.model->path()->string();
  return "model " + std::to_string(tables.model_number(tab.model));
}

std::optional<std::string> memory_key(const Tab& tab) {
  if (tab.password) return std::nullopt;
  return tab.doc_key;
}

void recall(TranslateTables& tables, const DocMemory& memory, const std::string& doc,
            const std::optional<std::string>& memory_key, const std::vector<std::string>& texts,
            const std::string& language, const std::string& version) {
  if (!memory_key) return;
  for (const auto& [index, kept] : memory.load_translations(*memory_key, language)) {
    // The document may have fewer pages now than when this was kept; the test must come before
    // texts[index].
    if (index < 0 || index >= static_cast<int>(texts.size())) continue;
    // An incomplete entry is skipped, so it doesn't stop the others from being recalled.
    if (!kept.contains("h") || !kept.contains("t") || !kept["h"].is_string() || !kept["t"].is_string()) continue;
    if (kept["h"].get<std::string>() != kept_hash(version, texts[index])) continue;
    tables.put_kept(doc, language, index, texts[index], kept["t"].get<std::string>());
  }
}

void keep(DocMemory& memory, const std::optional<std::string>& memory_key, const std::string& language, int index,
          const std::string& text, const std::string& translation, const std::string& version) {
  if (!memory_key) return;
  try {
    memory.save_translation(*memory_key, language, index, kept_hash(version, text), translation);
  } catch (const std::system_error& e) {
    log().warning(std::string("keep translation: ") + e.what());
  }
}

Record cached_pages(const TranslateTables& tables, const std::string& doc, const std::string& language,
                    const std::vector<std::string>& texts) {
  // Made an object at once, so a document without translations gives an empty object and not null.
  Record pages = Record::object();
  for (size_t i = 0; i < texts.size(); ++i)
    if (auto found = tables.translation(doc, language, static_cast<int>(i), texts[i]))
      pages[std::to_string(i)] = *found;
  return pages;
}

}  // namespace oz::translate

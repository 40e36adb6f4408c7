// Which translations a document already has: from this run, and kept in its memory.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "translate/translate_tables.h"

namespace oz {
struct Tab;
class DocMemory;
}  // namespace oz

namespace oz::translate {

// The tab's source path, else its model's path, else the model's number for this run.
std::string document_key(const Tab& tab, TranslateTables& tables);
// The tab's document memory key; none for a document with a password.
std::optional<std::string> memory_key(const Tab& tab);

// Puts the kept translations that still match their pages into the tables.
void recall(TranslateTables& tables, const DocMemory& memory, const std::string& doc,
            const std::optional<std::string>& memory_key, const std::vector<std::string>& texts,
            const std::string& language, const std::string& version);

// Keeps one page's translation with the document; a file failure is only logged.
void keep(DocMemory& memory, const std::optional<std::string>& memory_key, const std::string& language, int index,
          const std::string& text, const std::string& translation, const std::string& version);

// The translations the tables hold for the pages' present texts, by page index as text.
Record cached_pages(const TranslateTables& tables, const std::string& doc, const std::string& language,
                    const std::vector<std::string>& texts);

}  // namespace oz::translate

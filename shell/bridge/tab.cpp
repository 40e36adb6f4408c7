/*
 * Drops a tab's document state in place while the Tab and its id live on, and finds a name to show
 * even when no path is known.
 */
#include "shell/bridge/tab.h"

#include "document/model/pdf_model.h"

namespace oz {

void Tab::clear() {
  model.reset();
  source.reset();
  target.reset();
  password.reset();
  converted = nullptr;
  doc_key.reset();
  kept_key.reset();
  kept_timer.reset();
  kept_offered = false;
  garbled_pages.clear();
  xtables.reset();
  ai_chat = Record::array();
  ai_turns = Record::array();
  ai_chat_doc = nullptr;
  // The scan record is marked, not emptied, so its other entries stay.
  if (scanjob.is_object()) scanjob["stop"] = true;
}

std::string Tab::name() const {
  if (target) return target->filename().string();
  if (source) return source->filename().string();
  if (model && model->path()) return model->path()->filename().string();
  return "Untitled.pdf";
}

}  // namespace oz

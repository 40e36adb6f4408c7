// translate_start: the chosen pages of the document on screen, into one language, as a job.
#pragma once

#include <memory>

#include "base/record.h"
#include "translate/translate_run.h"
#include "translate/translate_tables.h"

namespace oz {
class Bridge;
}

namespace oz::translate {

inline constexpr const char* AI_OFF = "The AI assistant is switched off. Turn it on in Settings.";
// More at once than this is a slip in the instructions file, not a wish for hundreds of threads.
inline constexpr int MOST_AT_ONCE = 16;

// Everything a job needs, with consent recorded; throws the start's sentences.
TranslateSetup translate_setup(Bridge& bridge, const std::shared_ptr<TranslateTables>& tables, const Record& pages,
                               const Record& language, bool again);

// {job, pages, provider, model, language} of a job started on a thread pinned to the calling tab.
Record translate_start(Bridge& bridge, const std::shared_ptr<TranslateTables>& tables, const Record& pages,
                       const Record& language, bool again);
// The same for a setup made already, with the thread given (tests).
Record translate_start(TranslateSetup setup, std::function<void(std::function<void()>)> start_thread);

}  // namespace oz::translate

// A translation job on the AI job runner: its notes request, a worker per page in flight, the
// page entries as they stream, and the ending with its log line.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ai/ai_settings.h"
#include "ai/jobs/job_runner.h"
#include "base/record.h"
#include "translate/translate_tables.h"

namespace oz::translate {

inline constexpr const char* TRANSLATION_FAILED = "The translation failed. Details were saved to the log file.";
inline constexpr const char* READING_FIRST = "Reading the document first, so every page is translated the same way\u2026";
inline constexpr const char* CUT_SHORT = "[The translation of this page was cut short - it is too long for one answer.]";

struct TranslateSetup {
  std::shared_ptr<TranslateTables> tables;
  std::string doc;  // the document key
  // Keeps a finished page with the document (index, prepared text, translation).
  std::function<void(int, const std::string&, const std::string&)> keep;
  Record section;  // the instructions file's "translate"
  std::string language;
  std::vector<std::string> texts;  // prepared page texts of the whole document
  std::string name;                // the document's file name
  std::set<int> pictures;          // picture pages
  bool see = false;                // picture pages go as pictures
  ai::AiTarget target;
  std::string who;          // the service's short name
  std::vector<int> order;   // the job's pages
  std::vector<int> send;    // those sent
  int workers = 4;
  // The model again after a forced fetch of the relay's settings; true: a picture goes along.
  std::function<std::string(bool)> resolve;
  std::function<std::string(int)> jpeg;  // a seen picture page as base64 JPEG
  std::function<std::string(int)> read;  // an unseen picture page read on this computer
  // Wraps each thread's body (pins it to the calling tab).
  std::function<std::function<void()>(std::function<void()>)> wrap;
  ai::JobClock clock = ai::JobClock::real();
};

// Makes the record, enters it in the tables and runs the job by `start_thread`; the job's id.
std::string start_translate_job(TranslateSetup setup, std::function<void(std::function<void()>)> start_thread);

// The pages the notes sample, with their heads; none when there is too little to go on.
std::vector<int> notes_pages(const Record& section, const std::vector<std::string>& texts,
                             const std::vector<int>& send);

}  // namespace oz::translate

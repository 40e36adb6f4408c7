// The AI request for one part of a Pull out data job: the answer's shape as a schema or
// written out, the prompt, and the streamed request with its fallbacks.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ai/ai_settings.h"
#include "ai/rules.h"
#include "base/record.h"
#include "extract/extract_run.h"

namespace oz {
class Bridge;
}

namespace oz::extract {

// The strict schema of a template's answer, and of an everything-in-it answer.
Record schema(const Record& template_);
Record schema_all();
// The template's answer shape written out on one line.
std::string example(const Record& template_);
// The user message: pages from 0, known tables [{name, columns}] or null.
std::string prompt(const Record& template_, const std::vector<int>& pages, int page_count, bool shape_in_prompt,
                   const Record& known, bool again);

// Where the pages come from: the document of the job's tab, or stand-ins in tests.
struct PageSource {
  std::function<std::string(int)> jpeg;  // a seen picture page as base64 JPEG
  std::function<std::string(int)> read;  // an unseen picture page read on this computer
  static PageSource of(Bridge& bridge);
};

// One job's requests, shared by its workers.
class PartRequest {
 public:
  PartRequest(Record template_, ai::AiTarget target, std::string who, bool see, std::set<int> picture_pages,
              std::vector<std::string> texts, std::string name, PageSource pages);
  Record ask(const PartAsk& part);

 private:
  Record attempt(const PartAsk& part, const std::string& model, bool shape, const std::string& block,
                 const std::vector<ai::Picture>& images);
  std::string block_for(const PartAsk& part, const std::vector<int>& pages);
  Record read_answer(const std::string& text, const std::optional<std::string>& stop, bool shape,
                     const std::vector<int>& pages) const;

  Record template_;
  ai::AiTarget target_;
  std::string who_;
  bool see_;
  std::set<int> picture_pages_;
  std::string name_;
  PageSource pages_;
  std::atomic<bool> shape_in_prompt_{false};
  std::mutex texts_lock_;  // the job's copy of the page texts, with what was read here
  std::vector<std::string> texts_;
  std::set<int> read_here_;
};

}  // namespace oz::extract

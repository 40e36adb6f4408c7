// What one Ask request sends: the pages chosen for the question, the document block of the
// text pages, the picture pages and the question as worded for the AI.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace oz {
class Bridge;
}

namespace oz::ai {

struct AskPlan {
  std::string mode;
  std::string label;     // what the panel shows as the question
  std::string prompt;    // what is sent as the question
  std::string document;  // the document block of the text pages; empty without any
  std::vector<int> pages;
  bool partial = false;
  size_t chars = 0;
  int page_count = 0;
  std::string name;
  std::vector<int> picture_pages;  // among the chosen pages
  std::vector<std::string> texts;  // every page's text
  std::vector<bool> pictures;      // every page: is it a picture of text
};

struct AskInput {
  std::string mode = "ask";
  std::string question;
  std::optional<std::string> selection;
  std::optional<int> page;  // the page on screen, from 0
};

// UserError with the page's sentence for a document without text, Explain without a
// selection and a blank question.
AskPlan make_plan(Bridge& bridge, const AskInput& input);

// The label a turn is shown with.
std::string turn_label(const AskInput& input);

// The document block of the chosen pages with `read` in place of the picture pages' texts.
std::string block_with_read_pages(const AskPlan& plan, const std::vector<std::string>& read);

}  // namespace oz::ai

// The instructions file prompts.json: what the application tells an AI and the limits of its
// requests. Required: without it, or with a broken one, the application does not start.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"

namespace oz::ai {

// The file is missing, not JSON, lacks a required key or holds a template with a name it may
// not use. Its text is the reason, for the start-up error.
struct PromptsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Prompts {
  Record json;  // the whole file; other parts read their sections ("extract", "translate")
  int max_images = 0;
  double image_edge = 0;
  int max_chars = 0;
  int answer_tokens = 0;
  int history = 0;
  Record card;
  std::set<std::string> stop;
  std::string system;
  std::map<std::string, std::string> modes;
  std::string pictures_ack;
};

// The folders searched, in order; the first holding "prompts.json" wins. By default the
// program's own folder (Linux has no bundle folder). Tests set their own before the first read.
void set_prompt_folders(std::vector<std::filesystem::path> folders);
std::vector<std::filesystem::path> prompt_folders();

// Reads and checks the file found in the folders. Throws PromptsError.
Prompts read_prompts(const std::vector<std::filesystem::path>& folders);

// The file of this run: read once, at the first use (start-up reads it first). Throws
// PromptsError while it can't be read.
const Prompts& prompts();

// The names in braces of a template ("{{" and "}}" are literal braces). Throws PromptsError
// for a lone brace or a name that is not a plain word.
std::set<std::string> template_names(std::string_view text);

// The template with its names filled; values are put in as they are, never read again for
// braces. Throws PromptsError for a name without a value.
std::string fill_template(std::string_view text, const std::map<std::string, std::string>& values);

}  // namespace oz::ai

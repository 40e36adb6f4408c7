#include "ai/prompts.h"

#include <cctype>
#include <mutex>
#include <optional>
#include <sstream>

#include "ai/prompts_extract.h"
#include "base/files.h"
#include "shell/files/places.h"

namespace oz::ai {

namespace fs = std::filesystem;

namespace {

std::mutex& folders_mutex() {
  static std::mutex mu;
  return mu;
}
std::optional<std::vector<fs::path>>& folders_set() {
  static std::optional<std::vector<fs::path>> folders;
  return folders;
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Reads the template once: literal text and names in order.
template <class OnText, class OnName>
void walk_template(std::string_view text, OnText on_text, OnName on_name) {
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      on_text(std::string_view(&text[i], 1));
      i += 2;
    } else if (c == '}') {
      throw PromptsError("a lone \"}\" in a template");
    } else if (c == '{') {
      size_t end = text.find('}', i);
      if (end == std::string_view::npos) throw PromptsError("a \"{\" without its \"}\" in a template");
      std::string_view name = text.substr(i + 1, end - i - 1);
      bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
      for (char n : name) plain = plain && word_char(n);
      if (!plain) throw PromptsError("the template name {" + std::string(name) + "} is not allowed");
      on_name(std::string(name));
      i = end + 1;
    } else {
      size_t next = text.find_first_of("{}", i);
      if (next == std::string_view::npos) next = text.size();
      on_text(text.substr(i, next - i));
      i = next;
    }
  }
}

const Record* member_at_path(const Record& object, const std::string& path) {
  const Record* at = &object;
  std::istringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '.')) {
    if (!at->is_object() || !at->contains(part)) return nullptr;
    at = &(*at)[part];
  }
  return at;
}

enum class Kind { text, integer, number, object, list };

bool has_kind(const Record& value, Kind kind) {
  switch (kind) {
    case Kind::text: return value.is_string();
    case Kind::integer: return value.is_number_integer();
    case Kind::number: return value.is_number();
    case Kind::object: return value.is_object();
    case Kind::list: return value.is_array();
  }
  return false;
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::text: return "text";
    case Kind::integer: return "a whole number";
    case Kind::number: return "a number";
    case Kind::object: return "an object";
    case Kind::list: return "a list";
  }
  return "";
}

struct KeyRule {
  const char* path;
  Kind kind;
  bool required;
};

// The keys of the file; the first request that needs an optional one fails without it.
constexpr KeyRule KEYS[] = {
    {"system", Kind::text, true},          {"modes", Kind::object, true},
    {"explain", Kind::text, false},        {"explain_question", Kind::text, false},
    {"card", Kind::object, true},          {"card.label", Kind::text, true},
    {"card.prompt", Kind::text, false},    {"card.schema", Kind::object, false},
    {"card.answer_tokens", Kind::integer, false},
    {"max_images", Kind::integer, true},   {"image_edge", Kind::number, true},
    {"max_chars", Kind::integer, true},    {"answer_tokens", Kind::integer, true},
    {"history_messages", Kind::integer, true}, {"stop_words", Kind::text, true},
    {"pictures_ack", Kind::text, true},    {"picture_label", Kind::text, false},
    {"pictures_note", Kind::text, false},  {"extract", Kind::object, true},
    {"translate", Kind::object, true},
    {"translate.system", Kind::text, true},
    {"translate.prompt", Kind::text, true},
    {"translate.pictures_prompt", Kind::text, true},
    {"translate.languages", Kind::list, true},
    {"translate.other_languages", Kind::list, false},
    {"extract.templates", Kind::list, true},
    {"extract.all", Kind::object, true},
    {"extract.all.label", Kind::text, true},
    {"extract.all.about", Kind::text, true},
    {"extract.all.prompt", Kind::text, true},
    {"extract.all.known", Kind::text, true},
    {"extract.all.again", Kind::text, true},
    {"extract.all.example", Kind::text, true},
    {"extract.all.system", Kind::text, true},
    {"extract.all.pages_per_part", Kind::integer, true},
    {"extract.all.values_label", Kind::text, true},
    {"extract.all.footnote_label", Kind::text, true},
    {"extract.missed", Kind::object, true},
    {"extract.missed.table_min", Kind::integer, true},
    {"extract.missed.table_share", Kind::number, true},
    {"extract.missed.page_min", Kind::integer, true},
    {"extract.missed.page_share", Kind::number, true},
    {"extract.missed.table", Kind::text, true},
    {"extract.missed.page", Kind::text, true},
    {"extract.missed.not_printed", Kind::text, true},
    {"extract.missed.not_printed_max", Kind::integer, true},
    {"extract.missed.not_printed_more", Kind::text, true},
    {"extract.missed.second_look", Kind::integer, true},
    {"extract.system", Kind::text, true},
    {"extract.pages_per_part", Kind::integer, true},
    {"extract.chars_per_part", Kind::integer, true},
    {"extract.answer_tokens", Kind::integer, true},
    {"extract.pages_note", Kind::text, true},
    {"extract.own_rows_default", Kind::text, true},
    {"extract.at_once", Kind::integer, false},
    {"extract.effort", Kind::text, false},
};

struct TemplateRule {
  const char* path;
  std::set<std::string> names;
};

// Every template and the names it may use, checked at start rather than at first use.
const std::vector<TemplateRule>& template_rules() {
  static const std::vector<TemplateRule> rules = {
      {"explain", {"page", "selection"}},
      {"explain_question", {"question"}},
      {"picture_label", {"page"}},
      {"extract.pages_note", {"pages", "count"}},
      {"extract.missed.table", {"where", "got", "count", "that"}},
      {"extract.missed.page", {"page", "got", "count"}},
      {"extract.missed.not_printed", {"value", "where", "page"}},
      {"extract.missed.not_printed_more", {"count"}},
      {"translate.system", {"language"}},
      {"translate.prompt", {"page", "name", "language"}},
      {"translate.pictures_prompt", {"page", "name", "language"}},
      {"translate.notes_block", {"notes"}},
      {"translate.before_block", {"prev", "text"}},
      {"translate.after_block", {"next", "text"}},
      {"translate.skip_start", {"page", "prev"}},
      {"translate.finish_end", {"page", "next"}},
      {"translate.notes_system", {"language"}},
      {"translate.notes_prompt", {"name", "language"}},
  };
  return rules;
}

// Every language entry needs its name: it reaches instructions, file names and footers.
void check_language_lists(const Record& translate) {
  for (const char* list : {"languages", "other_languages"}) {
    if (!translate.contains(list)) continue;
    for (const Record& entry : translate[list])
      if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string())
        throw PromptsError(std::string("an entry of \"translate.") + list + "\" in prompts.json has no name as text");
  }
}

// Modes the application has its own meaning for: a text under these names would collide.
const std::set<std::string> RESERVED_MODES = {"ask", "card", "explain"};

void check(const Record& file) {
  if (!file.is_object()) throw PromptsError("prompts.json is not a JSON object");
  for (const KeyRule& rule : KEYS) {
    const Record* value = member_at_path(file, rule.path);
    if (!value) {
      if (rule.required) throw PromptsError(std::string("prompts.json has no \"") + rule.path + "\"");
      continue;
    }
    if (!has_kind(*value, rule.kind))
      throw PromptsError(std::string("\"") + rule.path + "\" in prompts.json must be " + kind_name(rule.kind));
  }
  for (const auto& [name, text] : file["modes"].items()) {
    if (!text.is_string()) throw PromptsError("the mode \"" + name + "\" in prompts.json must be text");
    if (RESERVED_MODES.count(name)) throw PromptsError("\"" + name + "\" can't be a mode in prompts.json");
  }
  for (const TemplateRule& rule : template_rules()) {
    const Record* value = member_at_path(file, rule.path);
    if (!value) continue;
    if (!value->is_string()) throw PromptsError(std::string("\"") + rule.path + "\" in prompts.json must be text");
    for (const std::string& name : template_names(value->get<std::string>()))
      if (!rule.names.count(name))
        throw PromptsError(std::string("\"") + rule.path + "\" in prompts.json uses {" + name + "}, which it can't");
  }
  check_extract_templates(file["extract"]);
  check_language_lists(file["translate"]);
}

Prompts unpack(Record file) {
  Prompts p;
  p.max_images = file["max_images"].get<int>();
  p.image_edge = file["image_edge"].get<double>();
  p.max_chars = file["max_chars"].get<int>();
  p.answer_tokens = file["answer_tokens"].get<int>();
  p.history = file["history_messages"].get<int>();
  p.card = file["card"];
  std::istringstream words(file["stop_words"].get<std::string>());
  for (std::string w; words >> w;) p.stop.insert(w);
  p.system = file["system"].get<std::string>();
  for (const auto& [name, text] : file["modes"].items()) p.modes[name] = text.get<std::string>();
  p.pictures_ack = file["pictures_ack"].get<std::string>();
  p.json = std::move(file);
  return p;
}

}  // namespace

void set_prompt_folders(std::vector<fs::path> folders) {
  std::lock_guard guard(folders_mutex());
  folders_set() = std::move(folders);
}

std::vector<fs::path> prompt_folders() {
  std::lock_guard guard(folders_mutex());
  if (folders_set()) return *folders_set();
  return {program_dir()};
}

Prompts read_prompts(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    fs::path file = folder / "prompts.json";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) continue;
    std::string bytes;
    try {
      bytes = read_file(file);
    } catch (const std::exception& e) {
      throw PromptsError(std::string("prompts.json can't be read: ") + e.what());
    }
    Record parsed;
    try {
      parsed = Record::parse(bytes);
    } catch (const std::exception& e) {
      throw PromptsError(std::string("prompts.json is not valid JSON: ") + e.what());
    }
    check(parsed);
    return unpack(std::move(parsed));
  }
  throw PromptsError("prompts.json is missing");
}

const Prompts& prompts() {
  static std::mutex mu;
  static std::optional<Prompts> loaded;
  std::lock_guard guard(mu);
  if (!loaded) loaded = read_prompts(prompt_folders());
  return *loaded;
}

std::set<std::string> template_names(std::string_view text) {
  std::set<std::string> names;
  walk_template(text, [](std::string_view) {}, [&](std::string name) { names.insert(std::move(name)); });
  return names;
}

std::string fill_template(std::string_view text, const std::map<std::string, std::string>& values) {
  std::string out;
  walk_template(
      text, [&](std::string_view literal) { out.append(literal); },
      [&](const std::string& name) {
        auto found = values.find(name);
        if (found == values.end()) throw PromptsError("the template needs {" + name + "}");
        out.append(found->second);
      });
  return out;
}

}  // namespace oz::ai

/*
 * Turns one part of a job into a model request and the streamed reply into a normalised record.
 * ask splits the part's pages into pictures and text, block_for gathers the text, attempt sends
 * the request by one of two routes, and read_answer parses and checks the reply. Workers share the
 * object: the page texts and the set of pages read here change only under texts_lock_, and
 * shape_in_prompt_ goes from false to true at most once, so after one refused schema later
 * requests write the shape into the prompt instead.
 */
#include "extract/part_request.h"

#include "ai/docprep/doc_prep.h"
#include "ai/docprep/page_choice.h"
#include "ai/prompts.h"
#include "ai/relay.h"
#include "ai/rules.h"
#include "ai/streaming.h"
#include "base/errors.h"
#include "base/text.h"
#include "extract/answers.h"
#include "extract/answers_all.h"
#include "extract/template_kind.h"
#include "extract/templates.h"

namespace oz::extract {

namespace {

constexpr double kRequestSeconds = 300;

// Every property is listed as required and no others are allowed, which strict schema output
// demands. A value the model can't find therefore still has to appear in the answer in some form.
Record closed(const std::vector<std::pair<std::string, Record>>& properties) {
  Record required = Record::array(), props = Record::object();
  for (const auto& [name, shape] : properties) {
    required.push_back(name);
    props[name] = shape;
  }
  return {{"type", "object"}, {"additionalProperties", false}, {"required", required}, {"properties", props}};
}

Record text_shape() { return {{"type", "string"}}; }
Record whole_shape() { return {{"type", "integer"}}; }
Record list_of(Record items) { return {{"type", "array"}, {"items", std::move(items)}}; }
Record described(const Record& item) { return {{"type", "string"}, {"description", item["label"]}}; }

// An empty or missing list counts as no fields. schema, example and prompt share this test, so all
// three include or leave out the fields part together.
bool has_fields(const Record& t) { return t.contains("fields") && t["fields"].is_array() && !t["fields"].empty(); }

// JSON text with ", " and ": " between items, non-ASCII as it is.
std::string spaced(const Record& v) {
  if (v.is_object()) {
    std::string out = "{";
    // Keys go through dump() too, so they come out quoted and escaped. The record {"a":[1,2]}
    // becomes {"a": [1, 2]}.
    for (auto it = v.begin(); it != v.end(); ++it)
      out += (it == v.begin() ? "" : ", ") + Record(it.key()).dump() + ": " + spaced(it.value());
    return out + "}";
  }
  if (v.is_array()) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + spaced(v[i]);
    return out + "]";
  }
  return v.dump();
}

// Only backslash and double quote escaped: other characters, newlines too, go as they are.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A table named Sales with columns Year and Total gives: - Sales: ["Year", "Total"]. A column that
// isn't a string becomes "" so that the ones after it keep their position, and a table without a
// column list ends in [].
std::string known_line(const Record& table) {
  std::string line = "- " + table.value("name", "") + ": [";
  bool first = true;
  if (table.contains("columns") && table["columns"].is_array())
    for (const Record& c : table["columns"]) {
      line += (first ? "" : ", ") + quoted(c.is_string() ? c.get<std::string>() : "");
      first = false;
    }
  return line + "]";
}

// The search goes on after the inserted value, so a value that itself contains the mark is not
// filled again and can't loop for ever. With count as 12, "of {count}" becomes "of 12".
std::string filled(std::string text, const std::string& name, const std::string& value) {
  std::string mark = "{" + name + "}";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
    text.replace(at, mark.size(), value);
  return text;
}

}  // namespace

// Each single value carries its own page, while a table row has one page for all its cells. The
// doubts list is there even when the template has neither fields nor rows. example() writes out
// the same shape by hand, so a change here has to be made there too.
Record schema(const Record& t) {
  std::vector<std::pair<std::string, Record>> props;
  if (has_fields(t)) {
    std::vector<std::pair<std::string, Record>> fields;
    for (const Record& f : t["fields"])
      fields.push_back({f["key"], closed({{"value", described(f)}, {"page", whole_shape()}})});
    props.push_back({"fields", closed(fields)});
  }
  if (has_rows(t)) {
    std::vector<std::pair<std::string, Record>> cells;
    for (const Record& c : t["rows"]["columns"]) cells.push_back({c["key"], described(c)});
    cells.push_back({"page", whole_shape()});
    props.push_back({"rows", list_of(closed(cells))});
  }
  props.push_back({"doubts", list_of(text_shape())});
  return closed(props);
}

// Cells are a plain list matched to columns by position, because a closed schema must name its
// keys beforehand and these column names come from the document.
Record schema_all() {
  Record value = closed({{"section", text_shape()}, {"label", text_shape()}, {"value", text_shape()},
                         {"unit", text_shape()}, {"page", whole_shape()}});
  Record row = closed({{"cells", list_of(text_shape())}, {"marks", text_shape()}, {"page", whole_shape()}});
  Record footnote = closed({{"mark", text_shape()}, {"text", text_shape()}});
  Record table = closed({{"name", text_shape()}, {"note", text_shape()}, {"columns", list_of(text_shape())},
                         {"rows", list_of(row)}, {"footnotes", list_of(footnote)}});
  return closed({{"document_type", text_shape()}, {"values", list_of(value)}, {"tables", list_of(table)},
                 {"doubts", list_of(text_shape())}});
}

// Labels in angle brackets stand where the values go: a field with key total and label Total due
// gets the value "<Total due>" and page 1. One sample row stands for any number of rows.
std::string example(const Record& t) {
  Record shape = Record::object();
  if (has_fields(t)) {
    Record fields = Record::object();
    for (const Record& f : t["fields"]) fields[f["key"].get<std::string>()] = {{"value", "<" + f["label"].get<std::string>() + ">"}, {"page", 1}};
    shape["fields"] = fields;
  }
  if (has_rows(t)) {
    Record row = Record::object();
    for (const Record& c : t["rows"]["columns"]) row[c["key"].get<std::string>()] = "<" + c["label"].get<std::string>() + ">";
    row["page"] = 1;
    shape["rows"] = Record::array({row});
  }
  shape["doubts"] = Record::array();
  return spaced(shape);
}

std::string prompt(const Record& t, const std::vector<int>& pages, int page_count, bool shape_in_prompt,
                   const Record& known, bool again) {
  const Record& all = all_section();
  std::vector<std::string> lines;
  if (is_all(t)) {
    lines.push_back(all["prompt"]);
    if (known.is_array() && !known.empty()) {
      lines.push_back("");
      lines.push_back(all["known"]);
      // Only the last 20 known tables are listed: with 25 the loop starts at index 5. The size is
      // unsigned, so the test must come before the subtraction, which would wrap round for a
      // shorter list.
      for (size_t i = known.size() > 20 ? known.size() - 20 : 0; i < known.size(); ++i) lines.push_back(known_line(known[i]));
    }
    if (again) {
      lines.push_back("");
      lines.push_back(all["again"]);
    }
  } else {
    lines.push_back("Pull out: " + t.value("label", "") + ".");
    if (has_fields(t)) {
      lines.push_back("");
      lines.push_back("Single values (fields):");
      for (const Record& f : t["fields"]) lines.push_back("- " + f.value("key", "") + ": " + f.value("label", ""));
    }
    if (has_rows(t)) {
      const Record& rows = t["rows"];
      lines.push_back("");
      lines.push_back(rows.value("label", "") + " (rows): " + rows.value("hint", ""));
      lines.push_back("Columns:");
      for (const Record& c : rows["columns"]) lines.push_back("- " + c.value("key", "") + ": " + c.value("label", ""));
    }
  }
  // The note on which pages these are is added only when the part is smaller than the document,
  // such as 3 pages out of 10.
  if (page_count > int(pages.size())) {
    lines.push_back("");
    lines.push_back(filled(filled(extract_section()["pages_note"], "pages", ai::page_ranges(pages)), "count", std::to_string(page_count)));
  }
  if (shape_in_prompt) {
    lines.push_back("");
    lines.push_back("Answer with only a JSON object (no other words) in exactly this shape:");
    lines.push_back(is_all(t) ? all["example"].get<std::string>() : example(t));
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Both functions keep a reference to the bridge, so it must outlive this source and any
// PartRequest that holds it.
PageSource PageSource::of(Bridge& bridge) {
  return {[&bridge](int page) { return ai::page_jpeg(bridge, page, ai::prompts().image_edge); },
          [&bridge](int page) { return ai::ocr_page(bridge, page); }};
}

PartRequest::PartRequest(Record template_, ai::AiTarget target, std::string who, bool see, std::set<int> picture_pages,
                         std::vector<std::string> texts, std::string name, PageSource pages)
    : template_(std::move(template_)), target_(std::move(target)), who_(std::move(who)), see_(see),
      picture_pages_(std::move(picture_pages)), name_(std::move(name)), pages_(std::move(pages)), texts_(std::move(texts)) {}

// A picture page goes as an image if the model can see; all other pages go as text. Images and
// text are prepared before the loop, so a second try with the other answer form doesn't prepare
// them again.
Record PartRequest::ask(const PartAsk& part) {
  std::vector<int> text_pages;
  std::vector<ai::Picture> images;
  for (int page : part.pages) {
    if (!picture_pages_.count(page)) {
      text_pages.push_back(page);
    } else if (see_) {
      images.push_back({page, pages_.jpeg(page)});
    } else {
      text_pages.push_back(page);
    }
  }
  std::string block = block_for(part, text_pages);
  for (;;) {
    // The copy records which form this try sends. Another worker may set the flag meanwhile, and
    // testing the flag itself in the catch would then rethrow a refused schema without trying the
    // written shape. The loop runs at most twice, since the flag is never cleared.
    bool shape = shape_in_prompt_;
    try {
      return part.model.with_model([&](const std::string& model) { return attempt(part, model, shape, block, images); });
    } catch (const ai::FormatRefused&) {
      if (shape) throw;
      shape_in_prompt_ = true;
    }
  }
}

// Every unseen picture page is read here once per job: its own text may be only a stamp.
std::string PartRequest::block_for(const PartAsk& part, const std::vector<int>& pages) {
  for (int page : pages) {
    if (!picture_pages_.count(page)) continue;
    {
      // The lock covers only the lookup. It is released before the page is read, so other workers
      // can go on with their own pages meanwhile.
      std::lock_guard hold(texts_lock_);
      if (read_here_.count(page)) continue;
    }
    if (part.say) part.say("Reading page " + std::to_string(page + 1) + " on this computer\u2026");
    std::string text = pages_.read(page);
    // The text and its mark change under one lock, so a worker that finds the page marked also
    // finds the new text. If reading throws, the page stays unmarked and a later request reads it
    // again.
    std::lock_guard hold(texts_lock_);
    texts_.at(size_t(page)) = std::move(text);
    read_here_.insert(page);
  }
  // With every page sent as a picture there is no document text, and attempt relies on the empty
  // string to leave the block out of the system text.
  if (pages.empty()) return "";
  std::lock_guard hold(texts_lock_);
  return ai::document_block(texts_, pages, name_);
}

Record PartRequest::attempt(const PartAsk& part, const std::string& model, bool shape, const std::string& block,
                            const std::vector<ai::Picture>& images) {
  const bool all = is_all(template_);
  const bool relay = target_.preset->kind == "relay";
  const std::string system = all ? all_section()["system"].get<std::string>() : extract_section()["system"].get<std::string>();
  // A null schema means the shape is written in the prompt. Both routes test for null before
  // setting their format option, so a request carries the schema or the written shape, not both.
  Record schema_sent = shape ? Record() : (all ? schema_all() : schema(template_));
  Record messages = Record::array(
      {{{"role", "user"}, {"content", prompt(template_, part.pages, int(texts_.size()), shape, part.known, part.again)}}});
  ai::Headers headers;
  if (relay) headers.push_back({ai::RELAY_JOB_HEADER, "extract"});
  const int tokens = extract_section()["answer_tokens"].get<int>();
  std::string text;  // this attempt's pieces only
  auto pieces = [&text](const std::string& piece) { text += piece; };
  ai::Route r = ai::route(*target_.preset, target_.base, model);
  ai::StreamResult result;
  if (r.kind == "anthropic") {
    ai::ClaudeRequest c;
    c.key = target_.key.value_or("");
    c.model = model;
    c.base = r.address;
    c.system = system;
    c.document = block;
    c.messages = messages;
    c.on_text = pieces;
    c.cancelled = part.cancelled;
    c.timeout = kRequestSeconds;
    c.relay = relay;
    c.images = images;
    if (!schema_sent.is_null()) c.output_format = {{"type", "json_schema"}, {"schema", schema_sent}};
    c.max_tokens = tokens;
    c.effort = effort();
    c.headers = headers;
    result = ai::stream_claude(c);
  } else {
    ai::OpenAiRequest o;
    o.base = r.address;
    o.key = target_.key;
    o.model = model;
    // This route takes no separate document, so the page text follows the system text after a
    // blank line.
    o.system = block.empty() ? system : system + "\n\n" + block;
    o.messages = messages;
    o.on_text = pieces;
    o.cancelled = part.cancelled;
    o.provider = target_.provider;
    o.timeout = kRequestSeconds;
    o.images = images;
    if (!schema_sent.is_null())
      o.response_format = {{"type", "json_schema"},
                           {"json_schema", {{"name", "pulled_out"}, {"strict", true}, {"schema", schema_sent}}}};
    o.max_tokens = tokens;
    o.headers = headers;
    result = ai::stream_openai(o);
  }
  const std::string stop = result.stop.value_or("");
  // The two routes name the token limit differently. This must come before parsing, as a cut-off
  // answer is usually broken JSON and would be reported as the wrong form.
  if (stop == "max_tokens" || stop == "length") throw ai::TooLong();
  return read_answer(text, result.stop, shape, part.pages);
}

Record PartRequest::read_answer(const std::string& text, const std::optional<std::string>& stop, bool shape,
                                const std::vector<int>& pages) const {
  Record answer;
  try {
    answer = parse_answer(text);
  } catch (const std::exception&) {
    // An empty reply to a schema request gets a message built from the stop reason; with the shape
    // in the prompt it gets the general one below.
    if (!shape && trimmed(text).empty())
      throw UserError(ai::empty_answer_message(stop, who_, target_.preset->kind == "relay", false));
    throw UserError(who_ + " didn't answer in the expected form. Try again.");
  }
  // Valid JSON can still be a list or a bare string, which the normalising steps below are not
  // given.
  if (!answer.is_object()) throw UserError(who_ + " didn't answer in the expected form. Try again.");
  return is_all(template_) ? normalise_all(answer, pages) : normalise(template_, answer, pages);
}

}  // namespace oz::extract

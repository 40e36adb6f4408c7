// Matching the boxes the rules can't place, from their labels and near words only: my details
// never leave this computer.
#include "ai/ai_settings.h"
#include "ai/streaming.h"
#include "ai/utf8.h"
#include "base/errors.h"
#include "forms/decide.h"
#include "forms/details.h"

namespace oz::forms {

namespace {

// Boxes past these counts are not asked about, so they get no entry in the matches.
constexpr size_t MAX_DECIDE = 400, MAX_CHAT = 150;

// "none" is offered as an answer but is not in describe(), so is_described turns it down later and
// the box gets no match.
Record criteria_with_none() {
  Record criteria = describe_record();
  criteria["none"] = "None of these - leave it empty";
  return criteria;
}

// The record's own value() throws when the key holds something other than a number; this falls
// back instead, so an odd reply doesn't end the matching.
double number_or(const Record& obj, const char* key, double fallback) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : fallback;
}

// Boxes go by position as b0, b1 and so on, and the answers are looked up by the same ids before
// being filed under the box's xref. Answers that are missing, malformed or outside the vocabulary
// are skipped one by one, leaving the others in place.
std::map<int, std::string> decide_match(const std::vector<AskedBox>& boxes) {
  Record described = Record::object();
  Record questions = Record::object();
  Record criteria = criteria_with_none();
  for (size_t n = 0; n < boxes.size(); ++n) {
    std::string id = "b" + std::to_string(n);
    described[id] = {{"label", boxes[n].label}, {"printed_near_box", boxes[n].near}};
    // Each box is described, but only the first MAX_DECIDE get a question. The reading loop below
    // has the same bound and must keep it.
    if (n < MAX_DECIDE)
      questions[id] = {{"type", "choice"},
                       {"instructions", "Which of my saved details belongs in form box " + id + " (labelled \u201c" +
                                            ai::utf8_clip(boxes[n].label, 60) + "\u201d)?"},
                       {"criteria", criteria}};
  }
  Record answers = decide(questions, {{"form", "a form"}, {"boxes", described}});
  std::map<int, std::string> matches;
  for (size_t n = 0; n < boxes.size() && n < MAX_DECIDE; ++n) {
    auto it = answers.find("b" + std::to_string(n));
    if (it == answers.end() || !it->is_object()) continue;
    const Record& a = *it;
    std::string choice = a.value("choice", Record()).is_string() ? a["choice"].get<std::string>() : "";
    if (!is_described(choice)) continue;
    double p = number_or(a, "confidence", 0);
    auto probs = a.find("probabilities");
    // The probability of the chosen key takes the place of the general confidence when it is
    // given: confidence 0.9 with a probability of 0.5 for the choice makes p 0.5, under the 0.6
    // needed, and the box is left out.
    if (probs != a.end() && probs->is_object()) p = number_or(*probs, choice.c_str(), p);
    if (p >= 0.6) matches[boxes[n].xref] = choice;
  }
  return matches;
}

// The id of a box in the list is its index in boxes, and read_chat_reply uses the reply's names as
// that index, so the numbering of the two must stay the same. Invalid UTF-8 is replaced because
// dump would otherwise throw.
std::string chat_message(const std::vector<AskedBox>& boxes) {
  std::string keys;
  const Record all = criteria_with_none();
  for (const auto& [key, label] : all.items())
    keys += (keys.empty() ? "" : ", ") + key + " (" + label.get<std::string>() + ")";
  Record list = Record::array();
  for (size_t n = 0; n < boxes.size() && n < MAX_CHAT; ++n)
    list.push_back({{"id", n}, {"label", ai::utf8_clip(boxes[n].label, 80)}, {"near", ai::utf8_clip(boxes[n].near, 80)}});
  return "These are the labels of boxes on a form. For each box, say which of my saved details belongs in it, using "
         "only these keys: " +
         keys + ".\nReply with JSON only, like {\"0\": \"first_name\", \"1\": \"none\"}.\n\nBoxes:\n" +
         list.dump(-1, ' ', false, Record::error_handler_t::replace);
}

// Takes the text from the first "{" to the last "}", so words or code fences around the JSON do no
// harm. Parsing is set not to throw: broken JSON gives a value that isn't an object, and the
// result is an empty map.
std::map<int, std::string> read_chat_reply(const std::string& reply, const std::vector<AskedBox>& boxes) {
  std::map<int, std::string> matches;
  size_t from = reply.find('{'), to = reply.rfind('}');
  if (from == std::string::npos || to == std::string::npos || to < from) return matches;
  Record parsed = Record::parse(reply.substr(from, to - from + 1), nullptr, false);
  if (!parsed.is_object()) return matches;
  size_t asked = std::min(boxes.size(), MAX_CHAT);
  for (const auto& [name, value] : parsed.items()) {
    // Digits only, and at most six of them, so stoul can neither throw nor overflow on a name the
    // model made up.
    if (name.empty() || name.size() > 6 || name.find_first_not_of("0123456789") != std::string::npos) continue;
    size_t n = std::stoul(name);
    // The bound is the number of boxes listed in the message, not all boxes: with 200 boxes, an
    // answer for "150" is dropped because the last one asked was 149.
    if (n < asked && value.is_string() && is_described(value.get<std::string>()))
      matches[boxes[n].xref] = value.get<std::string>();
  }
  return matches;
}

// Asks the chat model, gathers its streamed reply and reads it only after the stream call has
// returned. Both branches send the same system text and messages; the route's kind decides which
// request carries them.
std::map<int, std::string> llm_match(const Record& cfg, const std::vector<AskedBox>& boxes) {
  ai::AiTarget t = ai::ai_target(cfg);
  const std::string system =
      "You match form box labels to the names of saved personal details. You never see the details themselves.";
  const Record messages = Record::array({{{"role", "user"}, {"content", chat_message(boxes)}}});
  std::string reply;
  // Holds reply by reference, so reply must outlive the request that calls it.
  ai::OnText collect = [&](const std::string& piece) { reply += piece; };
  ai::CancelTest never = [] { return false; };
  ai::Route r = ai::route(*t.preset, t.base, t.model);
  if (r.kind == "anthropic") {
    ai::ClaudeRequest c;
    c.key = t.key.value_or("");
    c.model = t.model;
    c.base = r.address;
    c.system = system;
    c.document = "(form box labels are in the message)";
    c.messages = messages;
    c.on_text = collect;
    c.cancelled = never;
    c.timeout = 60;
    c.relay = t.preset->kind == "relay";
    ai::stream_claude(c);
  } else {
    ai::OpenAiRequest o;
    o.base = r.address;
    o.key = t.key;
    o.model = t.model;
    o.system = system;
    o.messages = messages;
    o.on_text = collect;
    o.cancelled = never;
    o.provider = t.provider;
    o.timeout = 60;
    ai::stream_openai(o);
  }
  return read_chat_reply(reply, boxes);
}

}  // namespace

// No value means the AI is off, whereas an empty map means it was asked and matched nothing. A
// decisions provider goes before the chat model, which is used when the provider is empty or
// "none". Errors from either path go on to the caller.
std::optional<std::map<int, std::string>> ai_match_labels(const std::vector<AskedBox>& boxes) {
  Record cfg = ai::ai_cfg();
  if (!cfg.value("enabled", false)) return std::nullopt;
  std::string provider = cfg["decide"].value("provider", "none");
  if (!provider.empty() && provider != "none") return decide_match(boxes);
  return llm_match(cfg, boxes);
}

}  // namespace oz::forms

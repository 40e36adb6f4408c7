/*
 * Handles the Ask panel's calls: preview shows what a question would send, ask starts a background
 * job for it, and status and cancel reach that job by its id. Preview and ask take the same path
 * from read_input through ai_target and make_plan to model_for, so the panel shows the pages and
 * model a request would use. ask then adds the conversation so far, registers the job and returns
 * its id while run_ask_job works in a thread.
 */
#include "ai/ask/ask_calls.h"

#include <cmath>

#include "ai/ai_settings.h"
#include "ai/card/calendar.h"
#include "ai/ask/ask_chat.h"
#include "ai/ask/ask_plan.h"
#include "ai/ask/ask_run.h"
#include "ai/docprep/page_choice.h"
#include "ai/prompts.h"
#include "ai/relay.h"
#include "ai/rules.h"
#include "ai/utf8.h"
#include "base/args.h"
#include "base/errors.h"
#include "base/job_id.h"
#include "base/text.h"
#include "shell/bridge/bridge.h"
#include "shell/files/open_external.h"

namespace oz::ai {

namespace {

// Counted in characters and applied to the preview text alone; plan.document itself is not cut.
constexpr size_t kShownChars = 20000;

AskInput read_input(const Args& a) {
  AskInput in;
  in.mode = a.has(0) ? a.text(0) : "ask";
  in.question = a.has(1) ? a.text(1) : "";
  in.selection = a.optional_text(2);
  if (a.has(3)) in.page = int(a.integer(3));
  return in;
}

// Through the relay, a plan with picture pages goes to the relay's scan model.
std::string model_for(const AiTarget& t, const AskPlan& plan) {
  if (t.preset->kind != "relay") return t.model;
  return picture_model(*t.preset, t.base, t.key.value_or(""), t.model, !plan.picture_pages.empty());
}

// With 25000 characters the panel gets the first 20000 and a line with "…". The heading is put in
// front after clipping, so it takes nothing from that limit.
std::string shown_text(const AskPlan& plan, bool pictures) {
  std::string text = utf8_clip(plan.document, kShownChars);
  if (utf8_length(plan.document) > kShownChars) text += "\n\u2026";
  if (!plan.picture_pages.empty()) {
    std::string pages = (plan.picture_pages.size() == 1 ? "page " : "pages ") + page_ranges(plan.picture_pages);
    std::string head = pictures ? "[Pictures of " + pages + "]" : "[Text read on this PC from the pictures of " + pages + "]";
    text = head + "\n\n" + text;
  }
  return trimmed(text);
}

Record preview(Bridge& bridge, const Args& a) {
  a.at_most(4);
  AskInput in = read_input(a);
  Record cfg = ai_cfg();
  AiTarget t = ai_target(cfg);
  AskPlan plan = make_plan(bridge, in);
  t.model = model_for(t, plan);
  // Has to come after model_for, since pictures_can_be_sent is given the target with its final
  // model.
  bool pictures = !plan.picture_pages.empty() && pictures_can_be_sent(t);
  // The same ranges go out as "pictures" when pictures can be sent, else as "ocr", so at least one
  // of the two is empty.
  std::string picture_ranges = page_ranges(plan.picture_pages);
  // Reckons 0.25 MB a picture: 3 pages give 0.75, times 10 is 7.5, rounded to 8, so 0.8.
  double mb = pictures ? std::nearbyint(plan.picture_pages.size() * 0.25 * 10) / 10 : 0.0;
  return {{"provider", short_name(t.provider, t.base)},
          {"provider_id", t.provider},
          {"model", t.model},
          {"pages", page_ranges(plan.pages)},
          {"partial", plan.partial},
          {"chars", plan.chars},
          {"page_count", plan.page_count},
          {"consent", cfg["consent"].value(t.provider, false)},
          {"local", t.provider == "ollama"},
          {"pictures", pictures ? picture_ranges : ""},
          {"ocr", pictures ? "" : picture_ranges},
          {"relay", t.preset->kind == "relay"},
          {"warn_scans", cfg.value("warn_scans", true)},
          {"picture_mb", mb},
          {"text", shown_text(plan, pictures)},
          {"prompt", plan.prompt}};
}

// The messages sent before the prompt: the last history_messages, starting with a question.
Record history_for(const Record& messages, bool redo) {
  // A redo leaves out the last exchange, the one being answered again. ask sets redo only with two
  // or more messages, so the subtraction can't wrap below zero.
  size_t n = messages.size() - (redo ? 2 : 0);
  size_t keep = std::min(n, size_t(std::max(prompts().history, 0)));
  size_t from = n - keep;
  // Questions and answers alternate, so an odd limit can start on an answer: of 10 messages with a
  // limit of 5, from is 5, an answer, and moves to 6, leaving 4.
  if (from < n && messages[from].value("role", "") != "user") ++from;
  Record out = Record::array();
  for (size_t i = from; i < n; ++i) out.push_back(messages[i]);
  return out;
}

Record ask(Bridge& bridge, const Args& a) {
  a.at_most(6);
  AskInput in = read_input(a);
  bool remember = a.flag_or(4, true);
  Record cfg = ai_cfg();
  if (!cfg.value("enabled", false)) throw UserError("The AI assistant is switched off. Turn it on in Settings.");
  bool think = in.mode != "card" && a.flag_or(5, false);
  AskContext ctx;
  ctx.target = ai_target(cfg);
  // Consent is saved before the pages are chosen, so it stays even if make_plan throws; a failed
  // save stops the request.
  if (remember && !cfg["consent"].value(ctx.target.provider, false))
    ai_update([&](Record& c) { c["consent"][ctx.target.provider] = true; });
  ctx.plan = make_plan(bridge, in);
  ctx.target.model = model_for(ctx.target, ctx.plan);
  ctx.view = conversation(bridge.tab());
  const Record& messages = ctx.view.messages;
  // Asking the last question again with thinking on counts as a redo; the last but one message
  // holds that question's prompt.
  ctx.redo = think && messages.size() >= 2 && messages[messages.size() - 2].value("content", "") == ctx.plan.prompt;
  ctx.history = history_for(messages, ctx.redo);
  ctx.think = think;
  ctx.pictures_ok = pictures_can_be_sent(ctx.target);
  auto job = std::make_shared<AskJob>();
  job->pages = page_ranges(ctx.plan.pages);
  job->partial = ctx.plan.partial;
  job->provider = short_name(ctx.target.provider, ctx.target.base);
  job->model = ctx.target.model;
  job->started = now_seconds();
  job->think = think;
  std::optional<Record> relay_config;
  if (ctx.target.preset->kind == "relay") relay_config = relay_cfg(ctx.target.base, ctx.target.key.value_or(""));
  job->can_think = can_think(*ctx.target.preset, ctx.target.provider, ctx.target.model, relay_config);
  ctx.job = job;
  std::string id = new_job_id();
  // In the table before the thread starts, so the first status poll can find it. The answer is
  // also filled before then, while the job thread isn't yet writing to the job.
  add_job(id, job);
  Record answer = {{"job", id}, {"pages", job->pages}, {"partial", job->partial}, {"provider", job->provider},
                   {"model", job->model}};
  // ctx is moved away here; messages refers into it and must not be used afterwards.
  bridge.thread([&bridge, ctx = std::move(ctx)]() mutable { run_ask_job(bridge, std::move(ctx)); }).start();
  return answer;
}

// The card's deadline as a calendar file, opened with the system's calendar program.
Record card_calendar(Bridge& bridge, const Args& a) {
  a.at_most(1);
  Tab& tab = bridge.tab();
  std::string name = "Document.pdf";
  // The target's file name wins over the source's; this default stays when neither has one.
  for (const auto& path : {tab.target, tab.source})
    if (path && !path->filename().empty()) {
      name = path->filename().string();
      break;
    }
  std::filesystem::path file = card::write_calendar_file(a.has(0) ? a.at(0) : Record(), name);
  open_external(file.string());
  return {{"ok", true}, {"path", file.string()}};
}

}  // namespace

void add_ask_calls(Bridge& bridge) {
  CallTable& calls = bridge.calls();
  auto add = [&](const char* name, CallFn fn) { calls.add({name, "AiMixin", Wrapper::safe, std::move(fn)}); };
  add("ai_preview", preview);
  add("ai_ask", ask);
  add("ai_status", [](Bridge&, const Args& a) {
    a.at_most(1);
    return ask_status(a.text(0));
  });
  add("ai_cancel", [](Bridge&, const Args& a) {
    a.at_most(1);
    // cancel is atomic, so the job's lock isn't needed; an unknown id still answers ok.
    if (auto job = find_job(a.has(0) ? a.text(0) : "")) job->cancel = true;
    return Record{{"ok", true}};
  });
  add("ai_history", [](Bridge& b, const Args& a) {
    a.at_most(0);
    return history(b.tab());
  });
  add("ai_card_calendar", card_calendar);
  add("ai_reset_chat", [](Bridge& b, const Args& a) {
    a.at_most(0);
    reset_chat(b.tab());
    return Record{{"ok", true}};
  });
}

}  // namespace oz::ai

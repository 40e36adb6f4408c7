/*
 * Carries one question from its prepared plan to a stored turn, and reports through the shared
 * AskJob. run_ask_job wraps a JobRun, which gets the picture pages ready, sends the request,
 * answers refusals by changing the plan and sending again, then checks the answer and keeps it.
 * Streamed pieces collect in the job's text, so a fallback that starts over clears that text
 * first. Results are written to the job under its mutex, and exceptions become a stop reason or an
 * error there. The done flag is set last, after the log line.
 */
#include "ai/ask/ask_run.h"

#include <cstdio>

#include "ai/card/letter_card.h"
#include "ai/docprep/doc_prep.h"
#include "ai/docprep/page_choice.h"
#include "ai/prompts.h"
#include "ai/relay.h"
#include "ai/rules.h"
#include "ai/streaming.h"
#include "ai/utf8.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/text.h"
#include "document/text/unicode_text.h"
#include "shell/bridge/bridge.h"

namespace oz::ai {

namespace {

// Used wherever pages were read locally and gave no words, both before the first request and after
// refused pictures.
const char* kBlurry = "No text could be read from these pages - the pictures may be too blurry.";

std::string plural(size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// Holds references to the bridge and the context, so it must not outlive the run_ask_job call that
// owns that context. Its methods change ctx.plan and ctx.target between attempts, and the next
// attempt builds its request from the changed values.
struct JobRun {
  Bridge& bridge;
  AskContext& ctx;
  // Filled by prepare_pictures and emptied by read_pictures_here. When it is empty, send has no
  // pictures left to drop and passes a picture refusal on.
  std::vector<Picture> images;
  bool read_locally = false;
  bool shape_in_words = false;  // the card's shape went into the question instead of a schema
  StreamResult info;

  bool is_card() const { return ctx.plan.mode == "card"; }
  bool structured() const { return is_card() && !shape_in_words; }

  // Both a refused format and refused pictures lead here, so the flag keeps the shape from being
  // appended twice. The longer prompt is also the one finish_answer stores in the turn.
  void put_shape_in_words() {
    if (shape_in_words) return;
    shape_in_words = true;
    ctx.plan.prompt += "\n\nThe JSON, in exactly this shape:\n" + card::card_shape();
  }

  AskJob& job() { return *ctx.job; }

  // The anthropic route gets the document in a request field of its own, so adding it here would
  // send it twice. Other routes have no such field filled and carry it after the system text.
  std::string system_for(const std::string& kind) const {
    const std::string& system = prompts().system;
    if (kind == "anthropic" || ctx.plan.document.empty()) return system;
    return system + "\n\n" + ctx.plan.document;
  }

  // Built anew for each attempt, so a prompt extended by put_shape_in_words reaches the next
  // request while the history stays as it was.
  Record messages() const {
    Record all = ctx.history;
    all.push_back({{"role", "user"}, {"content", ctx.plan.prompt}});
    return all;
  }

  void on_text(const std::string& piece) {
    std::lock_guard guard(job().mu);
    // Seconds from the start to the first piece, rounded to hundredths: 1.2367 becomes 123.67,
    // then 124, then 1.24. A fallback clears the text but leaves this time alone.
    if (!job().first_s) job().first_s = std::nearbyint((now_seconds() - job().started) * 100) / 100;
    job().text.push_back(piece);
  }

  // One request to the route of the job's current model; the system text follows the route.
  StreamResult attempt(bool think) {
    const AiTarget& t = ctx.target;
    // Worked out for each attempt, because follow_relay_model may have replaced both the target
    // and the job's model. The preset must be set here.
    Route r = route(*t.preset, t.base, job().model);
    OnText pieces = [this](const std::string& piece) { on_text(piece); };
    CancelTest cancelled = [this] { return job().cancel.load(); };
    if (r.kind == "anthropic") {
      ClaudeRequest c;
      c.key = t.key.value_or("");
      c.model = job().model;
      c.base = r.address;
      c.system = system_for(r.kind);
      c.document = ctx.plan.document;
      c.messages = messages();
      c.on_text = pieces;
      c.cancelled = cancelled;
      c.relay = t.preset->kind == "relay";
      c.images = images;
      c.think = think;
      if (structured()) c.output_format = {{"type", "json_schema"}, {"schema", prompts().card["schema"]}};
      // Only cards get a limit from the prompts, 1500 if none is given there; other modes keep the
      // request's own default.
      if (is_card()) c.max_tokens = prompts().card.value("answer_tokens", 1500);
      return stream_claude(c);
    }
    OpenAiRequest o;
    o.base = r.address;
    o.key = t.key;
    o.model = job().model;
    o.system = system_for(r.kind);
    o.messages = messages();
    o.on_text = pieces;
    o.cancelled = cancelled;
    o.provider = t.provider;
    o.images = images;
    o.think = think;
    if (structured())
      o.response_format = {{"type", "json_schema"},
                           {"json_schema", {{"name", "letter_card"}, {"strict", true}, {"schema", prompts().card["schema"]}}}};
    if (is_card()) o.max_tokens = prompts().card.value("answer_tokens", 1500);
    return stream_openai(o);
  }

  // Reads the picture pages here, one by one, and puts their text into the document block.
  void read_pictures_here() {
    // Page indexes count from zero, so index 4 is shown to the user as page 5.
    const auto& pictures = ctx.plan.picture_pages;
    std::vector<std::string> read;
    for (size_t k = 0; k < pictures.size(); ++k) {
      // Cancel is tested between pages, so a page already being read is finished before the job
      // stops.
      if (job().cancel) throw Cancelled();
      job().set_progress("Reading page " + std::to_string(pictures[k] + 1) + " on this PC (" + std::to_string(k + 1) +
                         " of " + std::to_string(pictures.size()) + ")\u2026");
      read.push_back(ocr_page(bridge, pictures[k]));
    }
    job().set_progress("");
    ctx.plan.document = block_with_read_pages(ctx.plan, read);
    // The page texts are updated along with the block because read_card checks the card's values
    // against them; without this, a value seen only in a picture page could not be found.
    for (size_t k = 0; k < pictures.size() && k < read.size(); ++k) ctx.plan.texts[size_t(pictures[k])] = read[k];
    images.clear();
    read_locally = true;
  }

  // Compares the block with one built from the same pages and empty texts, so whatever
  // document_block writes around the texts doesn't count as something read.
  bool nothing_read() const {
    if (is_blank_utf8(ctx.plan.document)) return true;
    std::vector<std::string> empty(ctx.plan.texts.size());
    return ctx.plan.document == document_block(empty, ctx.plan.pages, ctx.plan.name);
  }

  // Either loads the pictures for sending or reads them here. In the second case unreadable pages
  // end the job before any request goes out.
  void prepare_pictures() {
    const auto& pictures = ctx.plan.picture_pages;
    if (pictures.empty()) return;
    if (ctx.pictures_ok) {
      job().set_progress("Preparing " + std::to_string(pictures.size()) + " page " +
                         plural(pictures.size(), "picture", "pictures") + "\u2026");
      for (int i : pictures) images.push_back({i, page_jpeg(bridge, i, prompts().image_edge)});
      job().set_progress("Reading the pages\u2026");
      return;
    }
    read_pictures_here();
    if (nothing_read()) throw UserError(kBlurry);
  }

  // The request with the fallbacks: a relay model change is followed once, refused pictures
  // are read here and sent once more without them.
  StreamResult send(bool think) {
    // Each fallback can be taken once: the two flags stop a second model change or picture
    // refusal, and structured() turns false after a format refusal. One call therefore makes at
    // most four attempts.
    bool model_changed = false, pictures_refused = false;
    for (;;) {
      try {
        return attempt(think);
      } catch (const FormatRefused&) {
        // Without a schema in the request there is nothing to take out, so the refusal goes up to
        // run_ask_job.
        if (!structured()) throw;
        { std::lock_guard guard(job().mu); job().text.clear(); }
        put_shape_in_words();
      } catch (const RelayModelChanged&) {
        if (model_changed) throw;
        model_changed = true;
        follow_relay_model();
      } catch (const PicturesRefused&) {
        if (pictures_refused || images.empty()) throw;
        pictures_refused = true;
        { std::lock_guard guard(job().mu); job().text.clear(); }
        // The retry sends no schema; a card keeps its shape in the words.
        if (is_card()) put_shape_in_words();
        read_pictures_here();
        if (nothing_read()) throw UserError(kBlurry);
      }
    }
  }

  // Fetches the target again for the same provider and, for a relay, picks the model according to
  // whether the plan has picture pages. The choice goes into job().model, which attempt reads
  // instead of the target's own model.
  void follow_relay_model() {
    AiTarget fresh = ai_target(ai_cfg(), ctx.target.provider, true, true);
    std::string model = fresh.model;
    if (fresh.preset && fresh.preset->kind == "relay")
      model = picture_model(*fresh.preset, fresh.base, fresh.key.value_or(""), model, !ctx.plan.picture_pages.empty());
    ctx.target = fresh;
    // Model and text change under one lock, so a reader holding it can't see the old model's text
    // beside the new model's name.
    std::lock_guard guard(job().mu);
    job().model = model;
    job().text.clear();
  }

  void run() {
    prepare_pictures();
    StreamResult result = send(ctx.think);
    bool empty;
    {
      // The lock covers just this look at the text. It must be released before the next send,
      // since on_text takes the same mutex.
      std::lock_guard guard(job().mu);
      empty = job().text.empty();
    }
    const std::string stop = result.stop.value_or("");
    // Thinking can use up the whole token limit before any text is written. "length" and
    // "max_tokens" both mean the limit was hit, and only then, with no text at all, is the
    // question sent again without thinking.
    if (ctx.think && empty && (stop == "length" || stop == "max_tokens")) {
      {
        std::lock_guard guard(job().mu);
        job().retried = true;
        job().progress = "That needed too much thinking - answering without it\u2026";
      }
      result = send(false);
      job().set_progress("");
    }
    info = result;
    {
      std::lock_guard guard(job().mu);
      job().stop = result.stop;
      // Counts the service did not report are stored as null, which keeps them apart from a real
      // zero.
      job().info = {{"stop", result.stop ? Record(*result.stop) : Record()},
                    {"out_tokens", result.out_tokens ? Record(*result.out_tokens) : Record()},
                    {"thinking_tokens", result.thinking_tokens ? Record(*result.thinking_tokens) : Record()},
                    {"thought_chars", result.thought_chars},
                    {"cached", result.cached}};
    }
    finish_answer(result);
  }

  void finish_answer(const StreamResult& result) {
    std::string answer;
    {
      std::lock_guard guard(job().mu);
      answer = job().joined();
    }
    // An answer of nothing but white space counts as empty: the job gets an error and no turn is
    // added.
    if (trimmed(answer).empty()) {
      std::lock_guard guard(job().mu);
      job().error = empty_answer_message(result.stop, job().provider, ctx.target.preset->kind == "relay", read_locally);
      return;
    }
    Record card_record;
    // read_card throws on a card that is cut short or can't be parsed, so it runs before add_turn
    // and a failed card leaves no turn in the chat.
    if (is_card()) card_record = read_card(result, answer);
    Record turn = {{"mode", ctx.plan.mode},   {"label", ctx.plan.label},      {"prompt", ctx.plan.prompt},
                   {"answer", answer},        {"pages", job().pages},         {"partial", ctx.plan.partial},
                   {"provider", job().provider}, {"think", ctx.think},        {"at", int64_t(now_seconds())}};
    if (is_card()) turn["card"] = card_record;
    add_turn(bridge.tab(), ctx.view, turn, ctx.redo);
  }

  // The card of the answer, tidied and checked against the page texts.
  Record read_card(const StreamResult& result, const std::string& answer) {
    const std::string stop = result.stop.value_or("");
    std::string provider;
    {
      std::lock_guard guard(job().mu);
      provider = job().provider;
    }
    // Tested before parsing, because a cut-off card would usually fail there too and the user
    // would get the less exact message about its form.
    if (stop == "max_tokens" || stop == "length") throw UserError(provider + "'s answer was cut short. Try again.");
    Record parsed;
    try {
      parsed = card::parse(answer);
    } catch (const ValueError&) {
      throw UserError(provider + " didn't answer in the expected form. Try again.");
    }
    Record normalised = card::normalise(parsed, ctx.plan.texts, ctx.plan.pictures);
    std::lock_guard guard(job().mu);
    job().card = normalised;
    return normalised;
  }

  // Called after success, failure and cancelling alike, so fields a run did not reach appear as
  // "None" or 0. The answer is logged by its length, not its words.
  void log_end() {
    std::lock_guard guard(job().mu);
    char line[512];
    // snprintf cuts the line at 511 characters if names or page lists are long, and still ends it
    // properly.
    std::snprintf(line, sizeof line,
                  "ai %s %s mode=%s pages=%s chars=%zu stop=%s answer=%zu think=%s retried=%s out_tokens=%lld "
                  "thinking_tokens=%lld thought_chars=%lld read_locally=%s",
                  ctx.target.provider.c_str(), job().model.c_str(), ctx.plan.mode.c_str(), job().pages.c_str(),
                  ctx.plan.chars, job().stop.value_or("None").c_str(), utf8_length(job().joined()),
                  ctx.think ? "True" : "False", job().retried ? "True" : "False",
                  (long long)info.out_tokens.value_or(0), (long long)info.thinking_tokens.value_or(0),
                  (long long)info.thought_chars, read_locally ? "True" : "False");
    std::string words = line;
    if (job().error && job().text.empty()) words += " empty";
    log().info(words);
  }
};

}  // namespace

bool pictures_can_be_sent(const AiTarget& t) {
  // The model is tested first, so relay_pictures_ok is asked only when the model can see pictures
  // at all.
  if (!t.preset || !can_see_pictures(*t.preset, t.provider, t.model)) return false;
  if (t.preset->kind != "relay") return true;
  return relay_pictures_ok(*t.preset, t.base, t.key.value_or(""));
}

void run_ask_job(Bridge& bridge, AskContext ctx) {
  // The values follow the field order of JobRun, so a field added there needs its place here too.
  // ctx is this function's own copy, and changes to its plan stay within the job.
  JobRun run{bridge, ctx, {}, false, false, {}};
  try {
    run.run();
  } catch (const Cancelled&) {
    // Cancelling sets a stop reason and no error; text already received stays in the job.
    std::lock_guard guard(ctx.job->mu);
    ctx.job->stop = "cancelled";
  } catch (const UserError& e) {
    std::lock_guard guard(ctx.job->mu);
    ctx.job->error = e.what();
  } catch (const ValueError& e) {
    std::lock_guard guard(ctx.job->mu);
    ctx.job->error = *e.what() ? e.what() : "The AI request failed. Details were saved to the log file.";
  } catch (const std::exception& e) {
    // The exception's own words go to the log, while the user sees only the general message.
    log().error(std::string("AI request failed: ") + e.what());
    std::lock_guard guard(ctx.job->mu);
    ctx.job->error = "The AI request failed. Details were saved to the log file.";
  }
  // log_end takes the job's mutex itself, so it has to run before the lock below.
  run.log_end();
  std::lock_guard guard(ctx.job->mu);
  ctx.job->progress.clear();
  ctx.job->ended = now_seconds();
  // Set under the same lock as the end time, so a reader that takes the lock and sees done also
  // finds the final error, text and time.
  ctx.job->done = true;
}

}  // namespace oz::ai

/*
 * Runs one translation job to its end and keeps its shared record up to date meanwhile.
 * start_translate_job enters the job in the tables and hands TranslateRun::run to a thread; run
 * fills in the pages already stored, asks for notes when none are stored and several pages are
 * sent, and gives the rest to the job runner, one page per unit. Workers call page() for the
 * answer, and the runner's hooks move each page through its states. After success, failure or
 * cancel alike, end() closes the record and sets "done" last. Workers share texts_ under
 * texts_lock_.
 */
#include "translate/translate_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "ai/docprep/page_choice.h"
#include "ai/prompts.h"
#include "ai/rules.h"
#include "ai/streaming.h"
#include "ai/utf8.h"
#include "base/errors.h"
#include "base/job_id.h"
#include "base/log.h"
#include "base/safe.h"
#include "base/text.h"
#include "translate/page_message.h"
#include "translate/send_request.h"
#include "translate/translate_job.h"

namespace oz::translate {

namespace {

constexpr double kNotesSeconds = 120;
constexpr double kPageSeconds = 180;
constexpr size_t kNotesLeast = 300;

bool blank(const std::string& text) { return trimmed(text).empty(); }

// The record's keys are page indexes from 0 as text: the page shown as 3 has the key "2".
std::string page_index_key(int index) { return std::to_string(index); }

// "Page 3 wasn't" / "Pages 3, 5-7 and 9 weren't" translated, for the problem line.
std::string pages_left_sentence(const std::vector<int>& left) {
  std::vector<std::string> runs;
  // Neighbouring indexes fold into one run: {2, 4, 5, 6, 8} gives "3", "5-7" and "9", each number
  // one higher than its index. This needs `left` sorted and not empty; end() sees to both.
  for (size_t i = 0; i < left.size();) {
    size_t j = i;
    while (j + 1 < left.size() && left[j + 1] == left[j] + 1) ++j;
    runs.push_back(std::to_string(left[i] + 1) + (j > i ? "-" + std::to_string(left[j] + 1) : ""));
    i = j + 1;
  }
  std::string listed = runs.back();
  if (runs.size() > 1) {
    listed = runs[0];
    for (size_t k = 1; k + 1 < runs.size(); ++k) listed += ", " + runs[k];
    listed += " and " + runs.back();
  }
  bool one = left.size() == 1;
  return std::string(one ? "Page " : "Pages ") + listed + (one ? " wasn't" : " weren't") +
         " translated - press Translate to try again.";
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class TranslateRun {
 public:
  // setup_ is declared before model_, so it is already filled when model_ takes its first model
  // name from it. The lambda holds `this`, so the object must stay where it is;
  // start_translate_job keeps it in a shared_ptr.
  TranslateRun(std::shared_ptr<TranslateJob> job, TranslateSetup setup)
      : job_(std::move(job)), setup_(std::move(setup)), model_(setup_.target.model, [this] { return setup_.resolve(false); }),
        texts_(setup_.texts), sent_(setup_.send.begin(), setup_.send.end()) {}

  void run() {
    auto began = std::chrono::steady_clock::now();
    try {
      from_cache();
      if (!setup_.send.empty()) translate();
      else say("");
    } catch (...) {
      failed(std::current_exception());
    }
    // Outside the try, so a failure caught above still gets its page entries closed and its log
    // line.
    end(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  }

 private:
  void from_cache() {
    for (int page : setup_.order) {
      if (sent_.count(page)) continue;
      // translate_setup() found a stored translation for these pages. Should one be gone by now,
      // its entry is done with an empty text.
      std::string text = setup_.tables->translation(setup_.doc, setup_.language, page, setup_.texts[size_t(page)]).value_or("");
      job_->write([&](Record& r) { r["pages"][page_index_key(page)] = {{"text", text}, {"done", true}}; });
    }
  }

  void translate() {
    notes_ = setup_.tables->notes(setup_.doc, setup_.language).value_or("");
    // A single page isn't worth a notes request, though notes stored earlier still go with it.
    // Empty notes aren't stored, so a later job can try again.
    if (notes_.empty() && setup_.send.size() > 1) {
      say(READING_FIRST);
      if (!write_notes()) return stopped();
      if (!notes_.empty()) setup_.tables->put_notes(setup_.doc, setup_.language, notes_);
    }
    if (job_->cancel) return stopped();
    ai::JobRunner runner(options(), hooks(), job_->cancel, setup_.clock);
    std::vector<ai::Unit> units;
    // One page per unit, which is why the hooks look only at unit.front().
    for (int page : setup_.send) units.push_back({page});
    ai::PhaseResult result = runner.run({{units, std::nullopt}});
    // Cancel is looked at before the error, so a request broken off by it ends as "Stopped." and
    // not as a failure.
    if (job_->cancel) return stopped();
    if (result.error) return failed(result.error);
    say("");
  }

  // False when a cancel stopped it; any other failure only leaves the job without notes.
  bool write_notes() {
    std::vector<int> pages = notes_pages(setup_.section, texts_, setup_.send);
    if (pages.empty()) return true;
    const Record& s = setup_.section;
    // The pages share notes_chars evenly, but no limit falls under 300: at 12000, 20 pages get 600
    // each, while 100 pages would get 120 and are raised to 300. The total may then pass
    // notes_chars.
    size_t each = std::max(kNotesLeast, size_t(s["notes_chars"].get<int>()) / pages.size());
    // Kept as long as the document so that page indexes still fit; pages not sampled stay empty.
    // No worker runs yet, so texts_ is read without its lock.
    std::vector<std::string> sample(texts_.size());
    for (int page : pages) sample[size_t(page)] = head(texts_[size_t(page)], each);
    Sending sending;
    sending.system = ai::fill_template(s["notes_system"].get<std::string>(), {{"language", setup_.language}});
    sending.document = ai::document_block(sample, pages, setup_.name);
    sending.message = ai::fill_template(s["notes_prompt"].get<std::string>(),
                                        {{"name", setup_.name}, {"language", setup_.language}});
    sending.tokens = s["notes_tokens"].get<int>();
    sending.timeout = kNotesSeconds;
    sending.cancelled = [this] { return job_->cancel.load(); };
    std::string answer;
    sending.on_text = [&answer](const std::string& piece) { answer += piece; };
    try {
      model_.with_model([&](const std::string& model) {
        // A repeated call begins with an empty answer, so pieces of a broken attempt don't mix
        // with the next one's.
        answer.clear();
        return send_request(setup_.target, model, sending);
      });
    } catch (...) {
      if (job_->cancel) return false;
      log().info("translate notes skipped: " + describe_failure(std::current_exception()));
      return true;
    }
    notes_ = trim_notes(answer, size_t(s["notes_limit"].get<int>()));
    return true;
  }

  ai::JobOptions options() const {
    ai::JobOptions o;
    o.workers = std::max(1, setup_.workers);
    o.halve = false;
    o.busy_replaces_error = true;
    return o;
  }

  ai::JobHooks hooks() {
    ai::JobHooks h;
    h.request = [this](const ai::Unit& unit, const Record&) { return page(unit.front()); };
    h.reading_line = [this](const std::vector<int>&, int done, int total, bool) {
      return translating_line(under_way_, done, total);
    };
    h.busy_line = [who = setup_.who](int done, int total) {
      return "Waiting a moment - " + who + " takes only so many requests a minute (" + std::to_string(done) + " of " +
             std::to_string(total) + " done)\u2026";
    };
    h.progress = [this](const std::optional<std::string>& line, int, int) {
      job_->write([&](Record& r) {
        if (line) r["progress"] = *line;
        // under_way_ is ordered, so with pages 4 and 7 in flight "current" is 4; with none it is
        // null.
        r["current"] = under_way_.empty() ? Record() : Record(*under_way_.begin());
      });
    };
    h.on_take = [this](const ai::Unit& unit) {
      under_way_.insert(unit.front());
      entry(unit.front(), "", false);
    };
    h.on_requeue = [this](const ai::Unit& unit) {
      under_way_.erase(unit.front());
      // The streamed text goes too, so the record doesn't show words that the next attempt will
      // replace.
      entry(unit.front(), "", false);
    };
    h.on_success = [this](const ai::Unit& unit, const Record& answer) { finished(unit.front(), answer); };
    h.wrap = setup_.wrap;
    return h;
  }

  // Sets only the text and the mark, and creates the entry if there is none; finished() replaces
  // the whole entry instead.
  void entry(int page, const std::string& text, bool done) {
    job_->write([&](Record& r) {
      Record& e = r["pages"][page_index_key(page)];
      e["text"] = text;
      e["done"] = done;
    });
  }

  // Under the job lock.
  void finished(int page, const Record& answer) {
    under_way_.erase(page);
    std::string translation = answer["translation"].get<std::string>();
    job_->write([&](Record& r) {
      r["pages"][page_index_key(page)] = {{"text", translation}, {"done", true}, {"empty", translation.empty()}};
    });
    // An empty translation closes the page but is stored neither in the tables nor through `keep`.
    if (translation.empty()) return;
    // Stored under the prepared text, not the one in texts_ that read_here() may have replaced:
    // from_cache() and translate_setup() look it up by the prepared text and would miss it
    // otherwise.
    const std::string& text = setup_.texts[size_t(page)];
    setup_.tables->put(setup_.doc, setup_.language, page, text, translation);
    if (setup_.keep) setup_.keep(page, text, translation);
  }

  // Answers a copy made under the lock. An index outside the document gives an empty text, so
  // page() can ask for the neighbours of the first and last pages.
  std::string text_of(int page) {
    std::lock_guard hold(texts_lock_);
    return page >= 0 && page < int(texts_.size()) ? texts_[size_t(page)] : std::string();
  }

  // Gets one page's translation; on_success hands the returned record to finished(). A picture
  // page goes as a JPEG when `see` is set, else by the words read here. A page without words
  // answers an empty translation and sends no request.
  Record page(int index) {
    const bool picture_page = setup_.pictures.count(index) > 0;
    const bool picture = picture_page && setup_.see;
    if (picture_page && !picture) read_here(index);
    if (!picture && blank(text_of(index))) return {{"translation", ""}};
    const Record& s = setup_.section;
    const size_t context = size_t(s["context_chars"].get<int>());
    PageMessage m;
    m.index = index;
    m.name = setup_.name;
    m.language = setup_.language;
    m.notes = notes_;
    m.before = index > 0 ? tail(text_of(index - 1), context) : "";
    m.after = head(text_of(index + 1), context);
    // Tells whether the page before is among those this job sends, not whether its translation is
    // ready.
    m.before_sent = sent_.count(index - 1) > 0;
    m.picture = picture;
    Sending sending;
    sending.system = ai::fill_template(s["system"].get<std::string>(), {{"language", setup_.language}});
    if (picture) {
      sending.images.push_back({index, setup_.jpeg(index)});
    } else {
      // Another worker may be putting a newly read text into texts_, so the lock is held while the
      // block is built.
      std::lock_guard hold(texts_lock_);
      sending.document = ai::document_block(texts_, {index}, setup_.name);
    }
    sending.message = page_message(s, m);
    sending.tokens = s["answer_tokens"].get<int>();
    sending.timeout = kPageSeconds;
    sending.cancelled = [this] { return job_->cancel.load(); };
    std::string answer;
    sending.on_text = [&](const std::string& piece) {
      answer += piece;
      // Writes the whole answer so far, so a reader of the record needn't join pieces.
      job_->write([&](Record& r) { r["pages"][page_index_key(index)]["text"] = answer; });
    };
    ai::StreamResult result = model_.with_model(
        [&](const std::string& model) {
          answer.clear();
          // Clears the streamed text in the record along with `answer`, so both start each attempt
          // empty.
          entry(index, "", false);
          return send_request(setup_.target, model, sending);
        },
        [this, picture] { return setup_.resolve(picture); });
    std::string translation = trimmed(answer);
    // An empty answer to a request is a failure, unlike a page without words, which returned
    // above.
    if (translation.empty())
      throw UserError(ai::empty_answer_message(result.stop, setup_.who, through_relay(setup_.target), false));
    const std::string stop = result.stop.value_or("");
    // Both stop reasons mean the token limit was reached. The note becomes part of the
    // translation, so it is shown and stored with it, and the page counts as finished.
    if (stop == "max_tokens" || stop == "length") translation += std::string("\n\n") + CUT_SHORT;
    return {{"translation", translation}};
  }

  // Every unseen picture page is read here once: its own words may be no more than a stamp.
  void read_here(int index) {
    {
      std::lock_guard hold(texts_lock_);
      if (read_.count(index)) return;
    }
    say("Reading page " + std::to_string(index + 1) + " on this computer\u2026");
    // Runs without the lock so that other workers can go on. The page enters read_ only after a
    // successful read: a failed one can be tried again, while a requeued page isn't read twice.
    // The text also serves as context for the neighbouring pages.
    std::string text = setup_.read(index);
    std::lock_guard hold(texts_lock_);
    texts_[size_t(index)] = std::move(text);
    read_.insert(index);
  }

  void say(const std::string& line) {
    job_->write([&](Record& r) { r["progress"] = line; });
  }

  void stopped() {
    job_->write([](Record& r) {
      r["problem"] = "Stopped.";
      r["cancelled"] = true;
    });
  }

  void failed(const std::exception_ptr& e) {
    // Breaking off a request may itself raise an error, so cancel is asked first. Otherwise a
    // UserError's own words reach the record, and any other failure goes to the log with a general
    // sentence for the record.
    if (job_->cancel) return stopped();
    std::string problem = TRANSLATION_FAILED;
    if (failure_is<UserError>(e)) {
      try {
        std::rethrow_exception(e);
      } catch (const UserError& u) {
        problem = u.what();
      }
    } else {
      log().error("translate failed: " + describe_failure(e));
    }
    job_->write([&](Record& r) { r["problem"] = problem; });
  }

  void end(double seconds) {
    bool problem = false;
    job_->write([&](Record& r) {
      r["current"] = nullptr;
      if (r.value("cancelled", false)) {
        // Stopped: what streamed stays on view.
        for (auto& [key, e] : r["pages"].items())
          if (!e.value("done", false) && blank(e.value("text", ""))) {
            // Only entries with nothing to show are closed as empty; one with part of a text keeps
            // it and stays not done.
            e["done"] = true;
            e["empty"] = true;
          }
      } else {
        // A page sent but not finished (failed, cut, never taken) says so; its part-text goes.
        std::vector<int> left;
        for (int page : setup_.send) {
          Record& e = r["pages"][page_index_key(page)];
          // The lookup above makes a null entry for a page that has none, and value() throws on
          // null, so the type is checked first.
          if (e.is_object() && e.value("done", false)) continue;
          e = {{"text", ""}, {"done", false}, {"failed", true}};
          left.push_back(page);
        }
        // `send` follows the job's page order, which may not ascend, and the grouping into runs
        // needs it to. An earlier problem stays in front of the sentence about the pages.
        std::sort(left.begin(), left.end());
        if (!left.empty())
          r["problem"] = (r["problem"].is_null() ? std::string() : r["problem"].get<std::string>() + " ") +
                         pages_left_sentence(left);
      }
      problem = !r["problem"].is_null();
    });
    char line[512];
    std::snprintf(line, sizeof line, "translate %s %s %s pages=%d sent=%d at_once=%d notes=%d problem=%s %.1fs",
                  setup_.target.provider.c_str(), model_.get().c_str(), setup_.language.c_str(), int(setup_.order.size()),
                  int(setup_.send.size()), setup_.workers, int(ai::utf8_length(notes_)), problem ? "True" : "False",
                  seconds);
    log().info(line);
    // A last write of its own, so whoever sees "done" also sees the final entries and problem.
    job_->write([](Record& r) { r["done"] = true; });
  }

  std::shared_ptr<TranslateJob> job_;
  TranslateSetup setup_;
  ai::JobModel model_;
  // Set before the runner starts and only read by the workers, so it needs no lock.
  std::string notes_;
  std::mutex texts_lock_;  // the page texts with those read here
  std::vector<std::string> texts_;
  std::set<int> read_;
  const std::set<int> sent_;
  std::set<int> under_way_;  // under the runner's job lock
};

}  // namespace

// Wants at least two pages with text and notes_min_chars characters in all, counted after
// trimming. With the minimum at 2000, three pages of 500 make 1500: the list comes back empty and
// write_notes() sends nothing.
std::vector<int> notes_pages(const Record& section, const std::vector<std::string>& texts,
                             const std::vector<int>& send) {
  std::vector<int> pages;
  size_t total = 0;
  for (int page : send) {
    if (page < 0 || page >= int(texts.size()) || blank(texts[size_t(page)])) continue;
    pages.push_back(page);
    total += ai::utf8_length(trimmed(texts[size_t(page)]));
  }
  if (pages.size() < 2 || total < size_t(section["notes_min_chars"].get<int>())) return {};
  return pages;
}

std::string start_translate_job(TranslateSetup setup, std::function<void(std::function<void()>)> start_thread) {
  auto job = std::make_shared<TranslateJob>(setup.order, setup.language, now_seconds());
  std::string id = new_job_id();
  // Entered before the thread starts, so the id can be looked up from the job's first write on;
  // `setup` is moved away just below.
  setup.tables->add_job(id, job);
  auto run = std::make_shared<TranslateRun>(job, std::move(setup));
  // The thread's body shares ownership of the run, which therefore outlives this function.
  start_thread([run] { run->run(); });
  return id;
}

}  // namespace oz::translate

/*
 * Finds the scanned pages of a tab's document and runs a background job that reads their words and
 * writes them back. The start call puts a fresh record in the tab's scanjob; the job, the status
 * call and the stop call then communicate through it under the bridge's lock. The job holds that
 * lock to render and to write, but not while the engine reads, so other calls can run meanwhile.
 * Since the document may change in those gaps, its identity and change serial are compared before
 * each render and again before the write.
 */
#include "scan/scan_words_part.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/errors.h"
#include "base/log.h"
#include "base/safe.h"
#include "document/model/pdf_model.h"
#include "scan/scan_outcome.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_info.h"

namespace oz {

using namespace scanwords;

namespace {

constexpr const char* SCAN_WORDS_OWNER = "ScanWordsMixin";
constexpr const char* kNeedsAddon =
    "Reading the words in a scan needs the free Tesseract add-on (Tools: Pull text from a scan → Install).";
constexpr const char* kNoScans = "There are no scanned pages here.";
constexpr const char* kChanged =
    "The document changed while its words were being read, so nothing was changed. Try again.";
constexpr const char* kCouldNotRead = "The words couldn't be read, so nothing was changed.";

// Call it from inside a catch block: it describes the exception being handled at that moment.
void log_failure(const std::string& what) {
  log().error(what + " failed:\n" + describe_failure(std::current_exception()));
}

// is_scan renders every page: remembered per tab until its document changes.
class ScanCache {
 public:
  // The class has no lock of its own; both callers hold the bridge's. Each answer is stored as
  // soon as it is measured, so if a later page throws, the next call doesn't measure the earlier
  // ones again.
  std::vector<int> scan_pages(const std::string& tab, const std::shared_ptr<PdfModel>& model) {
    Entry& e = entries_[tab];
    // A new tab's entry has an empty model, so it fails this test and is filled in. Later a
    // different model, a new serial or another page count resets every page to -1.
    if (e.model.lock() != model || e.serial != model->change_serial() ||
        e.is_scan.size() != size_t(model->page_count())) {
      e = {model, model->change_serial(), std::vector<signed char>(size_t(model->page_count()), -1)};
    }
    std::vector<int> pages;
    for (int i = 0; i < model->page_count(); ++i) {
      signed char& known = e.is_scan[size_t(i)];
      if (known < 0) known = is_scan(model->page(i).get()) ? 1 : 0;
      if (known) pages.push_back(i);
    }
    return pages;
  }

 private:
  struct Entry {
    // Weak, so that the cache doesn't keep a closed document in memory.
    std::weak_ptr<PdfModel> model;
    uint64_t serial = 0;
    std::vector<signed char> is_scan;  // -1 not measured yet
  };
  std::map<std::string, Entry> entries_;
};

struct ReadPage {
  int index;
  std::vector<EngineLine> lines;
};

// One job: the pages of one tab's document read one by one, then written in one step.
class ScanJob {
 public:
  // Built while the caller holds the lock, so the serial belongs to the same state of the document
  // that the pages were chosen from.
  ScanJob(Bridge& bridge, std::shared_ptr<Engine> engine, std::vector<int> pages, std::shared_ptr<PdfModel> model)
      : bridge_(bridge), engine_(std::move(engine)), pages_(std::move(pages)), model_(model),
        serial_(model->change_serial()) {}

  // Exceptions from either step become an error record, so the job still ends with a result for
  // the status call to hand over. UserError and ScanError pass on their own sentence; anything
  // else gets the general one, with the details in the log.
  void run() {
    Record result;
    try {
      read_pages();
      result = write_pages();
    } catch (const UserError& e) {
      log_failure("scan words");
      result = Record{{"error", e.what()}};
    } catch (const ScanError& e) {
      log_failure("scan words");
      result = Record{{"error", e.what()}};
    } catch (...) {
      log_failure("scan words");
      result = Record{{"error", kCouldNotRead}};
    }
    auto held = bridge_.lock();
    Record& job = bridge_.tab().scanjob;
    job["result"] = std::move(result);
    job["running"] = false;  // last: the page sees the result with the end
  }

 private:
  // The tab still shows the job's document, unchanged since the start. Caller holds the lock.
  bool unchanged() {
    Tab& tab = bridge_.tab();
    // The first test matters: with no model in the tab and the job's document gone, both pointers
    // are null and would compare equal.
    return tab.model && tab.model == model_.lock() && tab.model->change_serial() == serial_;
  }

  void read_pages() {
    for (int index : pages_) {
      Rendered rendered;
      {
        auto held = bridge_.lock();
        // Looked at between pages, so a stop takes effect once the page being read is finished.
        // The pages read before it still go on to write_pages.
        if (bridge_.tab().scanjob.value("stop", false)) break;
        // A changed document ends the same way at the end; no need to read on.
        if (!unchanged()) break;
        rendered = render_for_reading(bridge_.tab().model->page(index).get());
      }
      try {
        auto lines = engine_->read(encode_picture(rendered));
        // A page without lines goes into neither read_ nor failed_, which lets the outcome say
        // that no words were found.
        if (!lines.empty()) read_.push_back({index, std::move(lines)});
      } catch (const UnreadablePage&) {
        log().info("the words on page " + std::to_string(index + 1) + " read as nonsense");
        // Numbered from 1 because the outcome sentence names these pages; ReadPage keeps the index
        // from 0.
        unreadable_.push_back(index + 1);
        ++failed_;
      } catch (...) {
        log_failure("reading the words on page " + std::to_string(index + 1));
        ++failed_;
      }
      auto held = bridge_.lock();
      Record& job = bridge_.tab().scanjob;
      // Failed pages count as done too, so the progress reaches the total unless a stop or a
      // change ends the loop early.
      job["done"] = job.value("done", 0) + 1;
    }
  }

  Record write_pages() {
    // Held from the check to the end of the step, so no other holder of the lock can change the
    // document between them.
    auto held = bridge_.lock();
    bool stopped = bridge_.tab().scanjob.value("stop", false);
    if (!unchanged()) return Record{{"error", kChanged}};
    PdfModel& model = *bridge_.tab().model;
    Record written = Record::array();
    std::vector<std::string> scan_errors;
    if (!read_.empty()) {
      model.release_held_page();
      PdfModel::PendingStep step = model.begin_step();
      try {
        // write_page keeps a ScanError or MuError to its own page. Anything else ends the loop,
        // abandons the whole step and goes up to run().
        for (const ReadPage& page : read_) write_page(model, page, written, scan_errors);
      } catch (...) {
        model.abandon_step(std::move(step));
        throw;
      }
      // When no page got words the step is abandoned, so there is no undo step that changes
      // nothing.
      if (!written.empty())
        model.commit_step(std::move(step));
      else
        model.abandon_step(std::move(step));
    }
    int total = int(pages_.size());
    log().info("scan words: " + std::to_string(written.size()) + " of " + std::to_string(total) + " pages (" +
               engine_->name() + ")");
    // The person learns what is missing when every page failed for the same reason.
    if (written.empty() && !scan_errors.empty() && scan_errors.size() == read_.size() &&
        std::all_of(scan_errors.begin(), scan_errors.end(), [&](const std::string& s) { return s == scan_errors[0]; }))
      return Record{{"error", scan_errors[0]}};
    // Mixed failures end up here. If 3 pages were read and 2 gave a ScanError but the third a
    // MuError, the sizes 2 and 3 differ, so the person gets the general outcome and not one page's
    // message.
    Record info = document_info(bridge_);
    info["changed"] = written;
    info["status"] = outcome_sentence(int(written.size()), int(read_.size()), total, stopped, failed_, unreadable_);
    return info;
  }

  // A ScanError's message is collected because it is fit for the person; a MuError is just logged.
  // A page where no word was drawn isn't reported as changed.
  void write_page(PdfModel& model, const ReadPage& page, Record& written, std::vector<std::string>& scan_errors) {
    try {
      PagePtr p = model.page(page.index);
      if (scanwords::write(p.get(), lines_to_points(p.get(), page.lines)) > 0) written.push_back(page.index);
    } catch (const ScanError& e) {
      log_failure("writing the words on page " + std::to_string(page.index + 1));
      scan_errors.push_back(e.what());
    } catch (const MuError&) {
      log_failure("writing the words on page " + std::to_string(page.index + 1));
    }
  }

  Bridge& bridge_;
  std::shared_ptr<Engine> engine_;
  std::vector<int> pages_;
  // Weak, so a document closed during the job can go; lock() then gives null and unchanged()
  // fails.
  std::weak_ptr<PdfModel> model_;
  uint64_t serial_;
  std::vector<ReadPage> read_;
  int failed_ = 0;
  std::vector<int> unreadable_;  // pages from 1
};

// The pages argument: whole numbers that are page indexes of the document, each once, and
// never a page that already carries our layer (its words would be written twice).
std::vector<int> chosen_pages(const Record& list, PdfModel& model) {
  std::vector<int> pages;
  if (!list.is_array()) throw ArgError("pages must be a list");
  for (const Record& entry : list) {
    if (!entry.is_number()) continue;
    double v = entry.get<double>();
    // The range is tested on the double, before any cast to int. For a document of 5 pages, [0, 2,
    // 2, 2.5, 5] leaves 0 and 2 if neither has the layer: the repeat is dropped, 2.5 isn't whole
    // and 5 is past the last index, 4.
    if (v != std::floor(v) || v < 0 || v >= model.page_count()) continue;
    if (std::find(pages.begin(), pages.end(), int(v)) != pages.end()) continue;
    if (has_scan_layer(model.page(int(v)).get())) continue;
    pages.push_back(int(v));
  }
  return pages;
}

// A key that the job record lacks is answered as null.
Record null_or(const Record& job, const char* key) { return job.contains(key) ? job[key] : Record(); }

}  // namespace

void add_scan_words_part(Bridge& bridge, EngineSource engines) {
  auto cache = std::make_shared<ScanCache>();
  CallTable& calls = bridge.calls();
  calls.add({"scan_pages", SCAN_WORDS_OWNER, Wrapper::safe, [cache, engines](Bridge& b, const Args& a) {
               a.at_most(0);
               auto held = b.lock();
               b.need_doc();
               Tab& tab = b.tab();
               std::vector<int> pages = cache->scan_pages(tab.id, tab.model);
               Record engine;
               // The engine is looked up when there is something to read; a null engine beside a
               // filled page list means that none was found.
               if (!pages.empty())
                 if (auto name = engines.name()) engine = *name;
               return Record{{"pages", pages}, {"engine", engine}};
             }});
  calls.add({"scan_words_start", SCAN_WORDS_OWNER, Wrapper::safe, [cache, engines](Bridge& b, const Args& a) {
               a.at_most(1);
               // The check and the start under one lock: a double click starts one job.
               auto held = b.lock();
               Tab& tab = b.tab();
               if (tab.scanjob.value("running", false)) return Record{{"running", true}};
               auto name = engines.name();
               std::shared_ptr<Engine> engine = name ? engines.make(*name) : nullptr;
               // Tested before the pages are measured, so nothing has to be rendered just to learn
               // that the add-on is missing.
               if (!engine) throw UserError(kNeedsAddon);
               b.need_doc();
               std::vector<int> pages = a.has(0) ? chosen_pages(a.at(0), *tab.model)
                                                 : cache->scan_pages(tab.id, tab.model);
               if (pages.empty()) throw UserError(kNoScans);
               int total = int(pages.size());
               // The whole record is replaced before the thread starts, so a stop flag or result
               // left from earlier can't reach this job.
               tab.scanjob = Record{{"running", true}, {"done", 0}, {"total", total}, {"stop", false}, {"result", nullptr}};
               auto job = std::make_shared<ScanJob>(b, engine, std::move(pages), tab.model);
               // The thread's copy of the pointer keeps the job alive after this call has
               // returned.
               b.thread([job] { job->run(); }).start();
               return Record{{"running", true}, {"total", total}};
             }});
  calls.add({"scan_words_status", SCAN_WORDS_OWNER, Wrapper::safe, [](Bridge& b, const Args& a) {
               a.at_most(0);
               auto held = b.lock();
               Record& job = b.tab().scanjob;
               Record out{{"running", null_or(job, "running")}, {"done", null_or(job, "done")},
                          {"total", null_or(job, "total")}};
               // Read and cleared under one lock: each outcome reaches the page once.
               if (!job.value("running", false) && job.contains("result") && !job["result"].is_null()) {
                 out["result"] = std::move(job["result"]);
                 job["result"] = nullptr;
               }
               return out;
             }});
  calls.add({"scan_words_stop", SCAN_WORDS_OWNER, Wrapper::safe, [](Bridge& b, const Args& a) {
               a.at_most(0);
               auto held = b.lock();
               // Just sets the flag and doesn't wait for the job to end; the status call shows
               // when it has.
               b.tab().scanjob["stop"] = true;
               return Record{{"ok", true}};
             }});
}

}  // namespace oz

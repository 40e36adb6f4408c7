#include "shell/memory/kept_part.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "document/stores/docmemory.h"
#include "document/stores/kept_marks.h"
#include "document/mupdf/mu_pdf.h"
#include "document/model/pdf_model.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_info.h"
#include "shell/files/places.h"
#include "shell/bridge/timer_service.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/safe.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr const char* NOT_KEPT = "Those changes aren't kept any more.";
constexpr const char* RESTORED = "Your unsaved changes are back. Save to keep them - Undo goes back to the file as it is.";

// The document as it is kept: the bytes it was opened from with its changes appended, as an
// undo step holds it. Writing it whole would read every object of a long file into memory
// (and keep them there) a few seconds after each burst of edits.
std::string kept_bytes(const PdfModel& model) { return model.current_state().whole(); }

std::string kept_name(const Tab& tab) {
  if (tab.source) return tab.source->filename().string();
  if (tab.model && tab.model->path()) return tab.model->path()->filename().string();
  return "Document.pdf";
}

class KeptPart {
 public:
  KeptPart(Bridge& bridge, KeptOptions options) : bridge_(bridge), options_(options) {}

  // All of a tab's kept fields are read and changed under the bridge lock, and so is every
  // cancel: a timer that already fired checks, under the lock, that it still counts.
  void soon() {
    auto held = bridge_.lock();
    TabPtr tab = bridge_.current_tab();
    if (!tab->kept_key || tab->password) return;
    cancel_timer(*tab);
    auto keep = bridge_.pinned(
        [this](TimerService::Timer& me) {
          auto held = bridge_.lock();
          if (!me.cancelled()) now();
        },
        tab);
    tab->kept_timer = timers_.after(options_.keep_after, std::move(keep));
  }

  void now() {
    auto held = bridge_.lock();
    Tab& tab = bridge_.tab();
    cancel_timer(tab);
    if (!tab.kept_key || tab.password || tab.kept_offered || !tab.model || !tab.model->dirty()) return;
    try {
      store().keep(*tab.kept_key, kept_bytes(*tab.model), kept_name(tab));
    } catch (...) {
      log().error("keeping unsaved changes:\n" + describe_failure(std::current_exception()));
    }
  }

  Record after_open() {
    auto held = bridge_.lock();
    Tab& tab = bridge_.tab();
    tab.kept_key.reset();
    if (!tab.password) tab.kept_key = tab.doc_key;
    std::optional<Record> info = tab.kept_key ? store().info(*tab.kept_key) : std::nullopt;
    tab.kept_offered = info.has_value();
    if (!info) return Record();
    return Record{{"when", when_label((*info)["time"].get<double>())}, {"name", (*info)["name"]}};
  }

  void saved(const fs::path& file) {
    auto held = bridge_.lock();
    Tab& tab = bridge_.tab();
    if (tab.kept_key) store().forget(*tab.kept_key);
    tab.kept_offered = false;
    cancel_timer(tab);
    tab.kept_key.reset();
    if (!tab.password) tab.kept_key = saved_key(file);
    if (tab.kept_key) store().forget(*tab.kept_key);
  }

  Record restore() {
    auto held = bridge_.lock();
    PdfModel& model = bridge_.need_doc();
    Tab& tab = bridge_.tab();
    std::optional<std::string> bytes = tab.kept_key ? store().data(*tab.kept_key) : std::nullopt;
    if (!bytes) throw UserError(NOT_KEPT);
    // A kept copy that no longer opens is refused before anything changes.
    try {
      open_pdf_bytes(*bytes);
    } catch (const FileDataError& e) {
      log().warning(std::string("kept changes that don't open: ") + e.what());
      store().forget(*tab.kept_key);
      tab.kept_offered = false;
      throw UserError(NOT_KEPT);
    }
    model.snapshot();
    model.restore(std::move(*bytes));
    tab.kept_offered = false;
    Record answer = document_info(bridge_);
    answer["restored"] = true;
    answer["status"] = RESTORED;
    return answer;
  }

  Record discard(bool unsaved_too) {
    auto held = bridge_.lock();
    Tab& tab = bridge_.tab();
    cancel_timer(tab);
    if (tab.kept_key) store().forget(*tab.kept_key);
    tab.kept_offered = false;
    if (unsaved_too && tab.model) tab.model->mark_unchanged();
    return Record{{"ok", true}};
  }

 private:
  static KeptMarks store() { return KeptMarks(config_dir() / "kept"); }

  static void cancel_timer(Tab& tab) {
    if (auto timer = std::static_pointer_cast<TimerService::Timer>(tab.kept_timer)) timer->cancel();
    tab.kept_timer.reset();
  }

  // A saved file that can't be read back has no key: its later changes aren't kept.
  static std::optional<std::string> saved_key(const fs::path& file) {
    try {
      return fingerprint(file);
    } catch (const std::exception& e) {
      log().info(std::string("fingerprint: ") + e.what());
      return std::nullopt;
    }
  }

  Bridge& bridge_;
  KeptOptions options_;
  TimerService timers_;  // last: stopped first, before what its callbacks use
};

std::tm local(double time) {
  time_t t = time_t(std::floor(time));
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

bool same_day(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

}  // namespace

std::string when_label(double time, std::optional<double> now) {
  static const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  double current = now ? *now : double(::time(nullptr));
  std::tm kept = local(time), today = local(current);
  std::tm yesterday = today;
  yesterday.tm_mday -= 1;
  yesterday.tm_hour = 12;  // clear of daylight-saving edges
  yesterday.tm_isdst = -1;
  mktime(&yesterday);
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", kept.tm_hour, kept.tm_min);
  if (same_day(kept, today)) return std::string("today ") + clock;
  if (same_day(kept, yesterday)) return std::string("yesterday ") + clock;
  return std::to_string(kept.tm_mday) + " " + MONTHS[kept.tm_mon] + " " + clock;
}

void add_kept_part(Bridge& bridge, KeptOptions options) {
  auto part = std::make_shared<KeptPart>(bridge, options);
  bridge.hooks.kept_soon = [part] { part->soon(); };
  bridge.hooks.keep_now = [part] { part->now(); };
  bridge.hooks.kept_after_open = [part] { return part->after_open(); };
  bridge.hooks.kept_saved = [part](const fs::path& file) { part->saved(file); };
  bridge.calls().add({"kept_restore", "KeptMixin", Wrapper::safe, [part](Bridge&, const Args& a) {
                        a.at_most(0);
                        return part->restore();
                      }});
  bridge.calls().add({"kept_discard", "KeptMixin", Wrapper::safe, [part](Bridge&, const Args& a) {
                        a.at_most(1);
                        return part->discard(a.flag_or(0, false));
                      }});
}

}  // namespace oz

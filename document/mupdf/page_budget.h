// A time budget for one run of a page through MuPDF's interpreter: a page of forms that
// draw each other over and over, or a damaged one MuPDF reads slowly, would hold the
// document (and every call waiting on it) for as long as it takes.
#pragma once

#include <mupdf/fitz.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/errors.h"
#include "document/mupdf/mu_context.h"

namespace oz {

// Drawing a page for the view, a thumbnail or a picture: past it the part drawn is shown.
inline constexpr std::chrono::milliseconds kDrawBudget{8000};
// Reading a page's text: past it the page is left out (search) or refused.
inline constexpr std::chrono::milliseconds kTextBudget{2000};

inline constexpr const char* PAGE_TOO_SLOW = "This page takes too long to read - it may be damaged.";

// A page whose text ran past kTextBudget.
struct PageTooSlow : UserError {
  PageTooSlow() : UserError(PAGE_TOO_SLOW) {}
};

// MuPDF's interpreter looks at the cookie between operators and ends the run once it says
// abort: a watch sets it when the time is up. Pass cookie() to the run.
class PageBudget {
 public:
  explicit PageBudget(std::chrono::milliseconds limit);
  ~PageBudget();
  PageBudget(const PageBudget&) = delete;
  PageBudget& operator=(const PageBudget&) = delete;

  fz_cookie* cookie() { return &cookie_; }
  // The run was ended by the budget: what it made is only part of the page.
  bool ran_out() const;

 private:
  fz_cookie cookie_{};
  mutable std::mutex mu_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool ran_out_ = false;
  std::thread watch_;
};

// mu_call for a run of a page into structured text within the budget: PageTooSlow when
// the budget ended it (part of a page's words would mislead), whether MuPDF stopped or threw.
template <class Body>
fz_stext_page* budgeted(const PageBudget& budget, Body&& body) {
  fz_stext_page* text = nullptr;
  try {
    text = mu_call(body);
  } catch (const MuError&) {
    if (budget.ran_out()) throw PageTooSlow();
    throw;
  }
  if (budget.ran_out()) {
    fz_drop_stext_page(mu_ctx(), text);
    throw PageTooSlow();
  }
  return text;
}

// The same for a run into devices made beforehand: `run(ctx, cookie)` inside a mu_try.
template <class Run>
void run_within_text_budget(Run&& run) {
  PageBudget budget(kTextBudget);
  fz_cookie* cookie = budget.cookie();
  try {
    mu_try([&](fz_context* ctx) noexcept { run(ctx, cookie); });
  } catch (const MuError&) {
    if (budget.ran_out()) throw PageTooSlow();
    throw;
  }
  if (budget.ran_out()) throw PageTooSlow();
}

// Inside a mu_call: a white pixmap over `box`, drawn by `run(dev)` through a draw device with
// `device_ctm`; a run the budget ended, or that ran out of memory, keeps the part drawn.
template <class Run>
fz_pixmap* draw_white_pixmap(fz_context* ctx, fz_irect box, fz_matrix device_ctm, Run&& run) {
  fz_pixmap* pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 0);
  fz_device* dev = nullptr;
  fz_var(dev);
  fz_try(ctx) {
    fz_clear_pixmap_with_value(ctx, pix, 255);
    dev = fz_new_draw_device(ctx, device_ctm, pix);
    run(dev);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) fz_drop_device(ctx, dev);
  fz_catch(ctx) {
    // Out of time, or a picture bigger than any block MuPDF may have: the part drawn.
    if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY) return pix;
    fz_drop_pixmap(ctx, pix);
    fz_rethrow(ctx);
  }
  return pix;
}

}  // namespace oz

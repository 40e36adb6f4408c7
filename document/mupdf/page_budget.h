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

}  // namespace oz

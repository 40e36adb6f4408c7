#include "document/mupdf/page_budget.h"

namespace oz {

PageBudget::PageBudget(std::chrono::milliseconds limit) {
  watch_ = std::thread([this, limit] {
    std::unique_lock held(mu_);
    if (done_cv_.wait_for(held, limit, [this] { return done_; })) return;
    ran_out_ = true;
    // Read by the interpreter between operators; a plain int in MuPDF's own design.
    __atomic_store_n(&cookie_.abort, 1, __ATOMIC_RELEASE);
  });
}

PageBudget::~PageBudget() {
  {
    std::lock_guard held(mu_);
    done_ = true;
  }
  done_cv_.notify_one();
  watch_.join();
}

bool PageBudget::ran_out() const {
  std::lock_guard held(mu_);
  return ran_out_;
}

}  // namespace oz

// A thread with a deep stack for MuPDF's recursive walks: marking objects for a save, nested
// functions on a draw, the boxes of a laid-out page. A file of a few megabytes can nest past
// any usual thread's stack, and running out of stack ends the whole process.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>

namespace oz {

// Reserved, not taken: only the pages a walk reaches are ever used.
inline constexpr size_t kDeepStackBytes = size_t(1) << 30;

// Runs `work` on a thread of its own with a kDeepStackBytes stack and waits for it; its
// exception, if any, is thrown here. When no such thread can be made, it runs here.
void on_deep_stack(const std::function<void()>& work);

// on_deep_stack for work that answers a value.
template <class Work>
auto on_deep_stack_value(Work&& work) {
  using Result = std::invoke_result_t<Work&>;
  std::optional<Result> result;
  on_deep_stack([&] { result.emplace(work()); });
  return std::move(*result);
}

}  // namespace oz

// A program started in a session of its own, so it stays when it outlives the wait for it
// (a mail program that keeps running once it has taken a file). It is never killed.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oz::platform {

// Starts argv[0] (an absolute path) with the arguments, no input or output, and waits at most
// `wait` for it to end. Answers its exit status (128 + signal when a signal ended it) when it
// ended in time; else none, and `later` gets the status on a thread of its own once it ends.
// Throws std::runtime_error when it can't be started.
std::optional<int> start_in_session(const std::vector<std::string>& argv, std::chrono::milliseconds wait,
                                    std::function<void(int status)> later);

}  // namespace oz::platform

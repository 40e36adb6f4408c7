#include "base/stop_request.h"

namespace oz {

namespace {

// Each thread watches the request of the work it is doing, if any.
thread_local StopFlag watched;

}  // namespace

StopWhen::StopWhen(StopFlag flag) : saved_(std::move(watched)) { watched = std::move(flag); }

StopWhen::~StopWhen() { watched = std::move(saved_); }

bool stop_requested() { return watched && watched->load(); }

}  // namespace oz

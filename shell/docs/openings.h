// The files being made into PDF copies right now, each with its stop request, so that the
// page can stop a long opening by the file's path.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "base/stop_request.h"

namespace oz {

class Openings {
 public:
  // While it lives, the path is being opened and `flag` is its stop request.
  class Entry {
   public:
    Entry(Openings& openings, std::string path);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    const StopFlag& flag() const { return flag_; }

   private:
    Openings& openings_;
    std::string path_;
    StopFlag flag_;
  };

  // Asks every opening of the path to stop; false when none is under way.
  bool stop(const std::string& path);

 private:
  std::mutex mu_;
  std::multimap<std::string, StopFlag> open_;
};

}  // namespace oz

// One GET over libcurl that connects only to addresses already checked: no redirects
// followed, no proxy, http and https only, certificates checked against the CA store.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/weblink/web_address.h"
#include "tools/weblink/weblink.h"

namespace oz::weblink {

// The final answer's status and the headers the fetch reads.
struct Answer {
  long status = 0;
  std::string content_type;
  std::string disposition;
  std::string location;
  std::optional<uint64_t> length;
};

// Takes the body of a 2xx answer piece by piece; false stops reading (not a failure).
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  virtual bool take(const Answer& answer, std::string_view bytes) = 0;
};

enum class NetFailure { none, timed_out, no_such_host, other };

struct Exchange {
  Answer answer;
  bool answered = false;  // the answer's headers arrived
  bool complete = false;  // the body arrived whole, or the reader had what it wanted
  NetFailure failure = NetFailure::none;
  std::string reason;  // libcurl's words, for the log
};

// Runs the request against `addresses` (the checked addresses of target.host). A reader's
// exception is rethrown once libcurl has let go.
Exchange http_get(const Target& target, const std::vector<std::string>& addresses, const Network& net,
                  BodyReader& reader);

}  // namespace oz::weblink

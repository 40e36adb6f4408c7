/*
 * Makes a job id from six bytes of OpenSSL's random generator, throwing when it has none to give.
 */
#include "base/job_id.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace oz {

std::string new_job_id() {
  unsigned char bytes[6];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a job id");
  static const char* digits = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    // High half first: 0xA7 gives "a7".
    id += digits[b >> 4];
    id += digits[b & 15];
  }
  return id;
}

}  // namespace oz

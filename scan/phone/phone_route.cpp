/*
 * Makes the secret token of a phone link and checks it in request paths. A path is cut at its
 * slashes and must begin with "s" and the token; what follows is the route, so "/s/TOKEN/upload/"
 * gives "upload".
 */
#include "scan/phone/phone_route.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace oz {

std::string new_phone_token() {
  unsigned char bytes[18];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the phone link");
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string token;
  // Six groups of three bytes each give four characters of 6 bits, highest bits first: 00 00 3F
  // becomes "AAA_". A byte count that is no multiple of three would read past the array.
  for (size_t i = 0; i < sizeof bytes; i += 3) {
    unsigned group = unsigned(bytes[i]) << 16 | unsigned(bytes[i + 1]) << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) token.push_back(alphabet[(group >> shift) & 63]);
  }
  return token;
}

bool same_token(const std::string& given, const std::string& token) {
  // The length test must come first, since CRYPTO_memcmp reads token.size() bytes from both.
  return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::optional<std::string> phone_route(const std::string& path, const std::string& token) {
  size_t begin = path.find_first_not_of('/');
  if (begin == std::string::npos) return std::nullopt;
  size_t end = path.find_last_not_of('/');
  std::string trimmed = path.substr(begin, end - begin + 1);
  std::vector<std::string> segments;
  for (size_t at = 0;;) {
    size_t slash = trimmed.find('/', at);
    segments.push_back(trimmed.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  // A doubled slash inside the path leaves an empty segment, so "/s//TOKEN" is refused.
  if (segments.size() < 2 || segments[0] != "s" || !same_token(segments[1], token)) return std::nullopt;
  std::string route;
  for (size_t i = 2; i < segments.size(); ++i) route += (i > 2 ? "/" : "") + segments[i];
  return route;
}

}  // namespace oz

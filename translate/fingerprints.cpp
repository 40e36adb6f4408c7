/*
 * Shortened SHA-256 hashes show whether a stored translation still fits its page. kept_hash puts
 * the instructions version in front of the text, so a change to either gives another hash and the
 * old translation no longer matches. The hashes here all pass through page_hash.
 */
#include "translate/fingerprints.h"

#include <openssl/evp.h>
#include <unicode/utf8.h>

#include "ai/prompts.h"

namespace oz::translate {

namespace {

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c;
    // Moves i past the sequence even when it is bad, so the loop ends; start remembers where the
    // bytes to copy began.
    U8_NEXT(bytes, i, length, c);
    if (c < 0)
      out += '?';
    else
      out.append(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::string page_hash(std::string_view text) {
  std::string bytes = valid_utf8(text);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char* HEX = "0123456789abcdef";
  std::string hex;
  // Each byte gives two digits, so ten bytes of the digest are used.
  for (unsigned int i = 0; i < size && hex.size() < 20; ++i) {
    hex += HEX[digest[i] >> 4];
    hex += HEX[digest[i] & 15];
  }
  return hex;
}

std::string instructions_version(const Record& section) {
  // The line breaks keep "ab" and "c" apart from "a" and "bc".
  std::string joined = section["system"].get<std::string>() + "\n" + section["prompt"].get<std::string>() + "\n" +
                       section["pictures_prompt"].get<std::string>();
  return page_hash(joined).substr(0, 8);
}

const std::string& prompt_version() {
  static const std::string version = instructions_version(ai::prompts().json["translate"]);
  return version;
}

std::string kept_hash(std::string_view version, std::string_view text) {
  std::string joined(version);
  joined += '\n';
  joined.append(text);
  return page_hash(joined);
}

std::string kept_hash(std::string_view text) { return kept_hash(prompt_version(), text); }

}  // namespace oz::translate

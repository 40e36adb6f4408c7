/*
 * Decides from a request's head whether its body may be read, then reads it under a cap.
 * read_call_body asks body_refusal first and calls the reader only when the head passes and
 * announces a body; both rest on content_length for the number.
 */
#include "shell/bridge/call_body.h"

#include <algorithm>
#include <cstdint>

namespace oz {

std::optional<std::uint64_t> content_length(const httplib::Request& req) {
  if (req.get_header_value_count("Content-Length") != 1) return std::nullopt;
  std::string text = req.get_header_value("Content-Length");
  size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  text = text.substr(begin, end - begin + 1);
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  // Eighteen digits at most come to 999999999999999999, which fits 64 bits, so stoull can't
  // overflow. Leading zeros count as digits too.
  if (text.size() > 18) return UINT64_MAX;
  return std::stoull(text);
}

bool declares_body(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  if (!req.has_header("Content-Length")) return false;
  auto length = content_length(req);
  // A malformed length counts as a body, since bytes may still follow.
  return !length || *length > 0;
}

int body_refusal(const httplib::Request& req, size_t cap) {
  if (req.has_header("Transfer-Encoding")) return 411;  // calls are sent with their length
  if (!req.has_header("Content-Length")) return 200;
  auto length = content_length(req);
  if (!length) return 400;
  return *length > cap ? 413 : 200;
}

CallBody read_call_body(const httplib::Request& req, const httplib::ContentReader& reader, size_t cap) {
  int refused = body_refusal(req, cap);
  if (refused != 200) return {refused, ""};
  if (!declares_body(req)) return {200, "[]"};
  std::string text;
  bool too_big = false;
  bool whole = reader([&](const char* data, size_t size) {
    // Checked before appending, so text never grows past the cap: with a cap of 10 and 8 bytes
    // held, a chunk of 3 is dropped and reading stops.
    too_big = text.size() + size > cap;
    if (!too_big) text.append(data, size);
    return !too_big;
  });
  // Tested before whole, because stopping the reader for size can also make it report failure.
  if (too_big) return {413, ""};
  if (!whole) return {400, ""};
  return {200, text.empty() ? "[]" : text};
}

}  // namespace oz

/*
 * Turns pasted text into a web address and takes addresses apart. Two parsers are at work: split
 * and netloc_host cut the text as it was written, for normalise, shown_address and host_of, while
 * target_of and follow use libcurl's URL parser to find what a request would connect to. normalise
 * passes its result through target_of before returning it, and follow does the same with a
 * redirect's address, so whatever either returns has a usable http or https target.
 */
#include "tools/weblink/web_address.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "base/errors.h"
#include "base/text.h"
#include "tools/weblink/weblink.h"

namespace oz::weblink {

namespace {

// Lets unique_ptr free the handle on every early return.
struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlFree>;

bool is_trimmed(unsigned char c) { return std::isspace(c) || c == '<' || c == '>' || c == '"' || c == '\''; }

std::string_view trim_pasted(std::string_view text) {
  while (!text.empty() && std::isspace((unsigned char)text.front())) text.remove_prefix(1);
  while (!text.empty() && std::isspace((unsigned char)text.back())) text.remove_suffix(1);
  while (!text.empty() && is_trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trimmed(text.back())) text.remove_suffix(1);
  return text;
}

// Expects the address without brackets; looks_like_host and target_of take them off first.
bool is_ipv6(std::string host) {
  host = host.substr(0, host.find('%'));  // a zone index
  in6_addr out;
  return inet_pton(AF_INET6, host.c_str(), &out) == 1;
}

bool is_ipv4(const std::string& host) {
  in_addr out;
  return inet_pton(AF_INET, host.c_str(), &out) == 1;
}

struct Split {
  std::string scheme, netloc, path, query;
};

// scheme://netloc/path?query#fragment, as the address was written.
Split split(const std::string& url) {
  Split s;
  size_t colon = url.find("://");
  s.scheme = url.substr(0, colon);
  std::string rest = url.substr(colon + 3);
  size_t end = rest.find_first_of("/?#");
  s.netloc = rest.substr(0, end);
  rest = end == std::string::npos ? "" : rest.substr(end);
  rest = rest.substr(0, rest.find('#'));
  size_t q = rest.find('?');
  s.path = rest.substr(0, q);
  if (q != std::string::npos) s.query = rest.substr(q + 1);
  return s;
}

// The host of a network location, brackets kept; none when a port is there but not a number.
std::optional<std::string> netloc_host(const std::string& netloc) {
  // Everything up to the last "@" is user name and password, not host.
  std::string hostport = netloc.substr(netloc.rfind('@') == std::string::npos ? 0 : netloc.rfind('@') + 1);
  std::string host = hostport, port;
  // An IPv6 address has colons of its own, so the port is looked for after the bracket:
  // "[::1]:8080" gives "[::1]" and "8080".
  if (!hostport.empty() && hostport[0] == '[') {
    size_t close = hostport.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = hostport.substr(0, close + 1);
    port = hostport.substr(close + 1);
    if (!port.empty() && port[0] != ':') return std::nullopt;
    if (!port.empty()) port.erase(0, 1);
  } else if (size_t c = hostport.find(':'); c != std::string::npos) {
    host = hostport.substr(0, c);
    port = hostport.substr(c + 1);
  }
  // An empty port passes, so "example.org:" is accepted. IPv6 without brackets fails here: "::1"
  // splits at its first colon and leaves ":1" as the port.
  if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
  return host;
}

bool looks_like_host(const std::string& host) {
  if (host.empty()) return false;
  if (host.front() == '[') return host.back() == ']' && is_ipv6(host.substr(1, host.size() - 2));
  std::string low = ascii_lower(host);
  // A single word without a dot is turned down, except localhost, so pasted plain text isn't taken
  // for a host.
  return low.find('.') != std::string::npos || low == "localhost" || is_ipv4(low);
}

// Bytes that can't stand in an address on the wire, percent-encoded.
std::string wire_safe(const std::string& url) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : url) {
    // "%" itself is left alone, so escapes already in the address aren't encoded twice. The two
    // bytes of "ü" become "%C3%BC".
    if (c <= 0x20 || c >= 0x7f) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

// Copies libcurl's string and frees it, so callers own a plain string. A part that is absent and a
// failed read both give nullopt.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// A letter, then letters, digits, "+", "." or "-", then a colon.
bool has_scheme(std::string_view text) {
  // "example.org:8080" passes this test as well, which is why normalise also asks
  // is_host_and_port.
  if (text.empty() || !std::isalpha((unsigned char)text[0])) return false;
  size_t i = 1;
  while (i < text.size() && (std::isalnum((unsigned char)text[i]) || text[i] == '+' || text[i] == '.' || text[i] == '-')) ++i;
  return i < text.size() && text[i] == ':';
}

// "host:8080" or "host:8080/path": letters, digits, dots and hyphens, a colon, digits.
bool is_host_and_port(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (std::isalnum((unsigned char)text[i]) || text[i] == '.' || text[i] == '-')) ++i;
  if (i == 0 || i == text.size() || text[i] != ':') return false;
  size_t digits = ++i;
  while (i < text.size() && std::isdigit((unsigned char)text[i])) ++i;
  // At least one digit is needed, then the end or a delimiter, so "mailto:someone" fails.
  // "tel:123" passes, but looks_like_host later rejects "tel" for having no dot.
  return i > digits && (i == text.size() || text[i] == '/' || text[i] == '?' || text[i] == '#');
}

}  // namespace

bool starts_with_nocase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (size_t i = 0; i < start.size(); ++i)
    if (std::tolower((unsigned char)text[i]) != std::tolower((unsigned char)start[i])) return false;
  return true;
}

std::string normalise(std::string_view text) {
  std::string url(trim_pasted(text));
  if (url.empty()) throw UserError("Paste a web address first.");
  bool web = starts_with_nocase(url, "http://") || starts_with_nocase(url, "https://");
  if (!web && has_scheme(url) && !is_host_and_port(url)) throw UserError(NOT_WEB);
  if (!web) url = "https://" + url;
  Split s = split(url);
  auto host = netloc_host(s.netloc);
  // Must be checked on the text as written, because wire_safe in target_of would turn a space into
  // "%20".
  bool spaced = std::any_of(s.netloc.begin(), s.netloc.end(), [](unsigned char c) { return std::isspace(c); });
  if (!host || spaced || !looks_like_host(*host)) throw UserError(NOT_ADDRESS);
  std::string out = ascii_lower(s.scheme) + "://" + s.netloc + (s.path.empty() ? "/" : s.path);
  if (!s.query.empty()) out += "?" + s.query;
  if (!target_of(out)) throw UserError(NOT_ADDRESS);
  return out;
}

std::optional<Target> target_of(const std::string& url) {
  UrlPtr handle(curl_url());
  Target t;
  t.url = wire_safe(url);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, t.url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = part(handle.get(), CURLUPART_SCHEME);
  // Asks for a name with non-ASCII letters in its "xn--" form, the one that DNS uses.
  auto host = part(handle.get(), CURLUPART_HOST, CURLU_PUNYCODE);
  // Fills in 443 for https or 80 for http when the address names no port.
  auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port || host->empty()) return std::nullopt;
  t.scheme = ascii_lower(*scheme);
  if (t.scheme != "http" && t.scheme != "https") return std::nullopt;
  t.host = ascii_lower(*host);
  // inet_pton, used in the next line, takes IPv6 without brackets.
  if (t.host.front() == '[') t.host = t.host.substr(1, t.host.size() - 2);
  t.literal = is_ipv4(t.host) || is_ipv6(t.host);
  t.port = std::atoi(port->c_str());
  // Read back from the handle that gave host and port, so the address requested and the host
  // checked come from one parse.
  t.url = part(handle.get(), CURLUPART_URL).value_or(t.url);
  return t;
}

std::optional<std::string> follow(const std::string& base, const std::string& location) {
  UrlPtr handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, wire_safe(base).c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_URL, wire_safe(location).c_str(), 0) != CURLUE_OK) return std::nullopt;
  curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
  auto next = part(handle.get(), CURLUPART_URL);
  if (!next || !target_of(*next)) return std::nullopt;
  return next;
}

std::string as_https(const std::string& http_url) { return "https://" + http_url.substr(7); }

// Leaves out user name, password, query and fragment but keeps the port. Text without "://" gives
// an empty string.
std::string shown_address(const std::string& url) {
  size_t colon = url.find("://");
  if (colon == std::string::npos) return "";
  Split s = split(url);
  std::string hostport = s.netloc.substr(s.netloc.rfind('@') == std::string::npos ? 0 : s.netloc.rfind('@') + 1);
  return ascii_lower(s.scheme) + "://" + hostport + (s.path.empty() ? "/" : s.path);
}

// Works on the text as written, so a host with non-ASCII letters isn't turned into the "xn--" form
// that target_of gives. A malformed port gives an empty string.
std::string host_of(const std::string& url) {
  if (url.find("://") == std::string::npos) return "";
  auto host = netloc_host(split(url).netloc);
  if (!host) return "";
  std::string h = ascii_lower(*host);
  if (!h.empty() && h.front() == '[') h = h.substr(1, h.size() - 2);
  return h;
}

}  // namespace oz::weblink

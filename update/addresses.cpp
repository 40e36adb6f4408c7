/*
 * Judges update addresses by letting libcurl split them and comparing the parts. Anything that
 * doesn't parse as http or https becomes an Address with an empty host, which the two checks treat
 * as a refusal. page_link first resolves a possibly relative link, then judges the result.
 */
#include "update/addresses.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "base/text.h"
#include "tools/weblink/web_address.h"

namespace oz::update {

namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part_of(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  // With no flags libcurl reports a port only when the address spells one out, which Address::port
  // relies on.
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// Whole names are compared, so a longer host that merely starts with localhost doesn't pass.
// libcurl keeps the brackets around an IPv6 host.
bool is_loopback_name(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

}  // namespace

Address parse_address(const std::string& url) {
  std::unique_ptr<CURLU, UrlFree> handle(curl_url());
  if (!handle || url.find("://") == std::string::npos ||
      curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return {};
  auto scheme = part_of(handle.get(), CURLUPART_SCHEME);
  auto host = part_of(handle.get(), CURLUPART_HOST);
  if (!scheme || !host) return {};
  Address a{ascii_lower(*scheme), ascii_lower(*host), part_of(handle.get(), CURLUPART_PORT).has_value()};
  if (a.scheme != "http" && a.scheme != "https") return {};
  return a;
}

bool address_ok(const std::string& url) {
  Address a = parse_address(url);
  if (a.host.empty()) return false;
  return a.scheme == "https" || is_loopback_name(a.host);
}

std::string page_link(const std::string& update_address, const std::string& url) {
  if (trimmed(url).empty()) return "";
  auto resolved = weblink::follow(update_address, trimmed(url));
  if (!resolved) return "";
  Address a = parse_address(*resolved);
  if (a.host.empty()) return "";
  // Narrower than address_ok: over http, localhost and [::1] are turned down here.
  return a.scheme == "https" || a.host == "127.0.0.1" ? *resolved : "";
}

}  // namespace oz::update

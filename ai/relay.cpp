/*
 * Turns pasted text into an address and code, and answers what the relay at that address allows.
 * An invitation is a prefix followed by base64url of a small JSON object, which read_invitation
 * and make_invitation convert in opposite directions. The questions about pictures go through
 * relay_cfg, which serves a process-wide cache keyed by address and code and calls
 * fetch_relay_config when an entry is absent, too old or bypassed. One mutex guards the entries
 * and the replaceable clock.
 */
#include "ai/relay.h"

#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <vector>

#include "ai/http_client.h"
#include "ai/relay_words.h"
#include "ai/rules.h"
#include "ai/secrets.h"
#include "ai/utf8.h"
#include "base/errors.h"
#include "base/text.h"
#include "shell/startup/brand.h"

namespace oz::ai {

namespace {

constexpr const char* CUT_SHORT = "That invitation looks cut short - copy the whole thing again.";
constexpr const char* UNEXPECTED_PLACE = "That invitation points somewhere unexpected, so it wasn't used.";

bool url_safe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Gathers 6 bits per character and emits a byte once 8 are there. "TWE" gives 19, 22 and 4: the
// top 8 of the first 12 bits are 77 ("M"), the 4 left over join the next 6 to give 97 ("a"), and
// the last 2 bits are dropped. A length of 4n+1 leaves one character with too few bits for a byte,
// so it is refused.
std::optional<std::string> base64url_decode(std::string text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '-') v = 62;
    else if (c == '_') v = 63;
    else return std::nullopt;
    buffer = (buffer << 6) | unsigned(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

std::string base64url_encode(const std::string& bytes) {
  std::string b = base64(bytes);
  for (char& c : b) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!b.empty() && b.back() == '=') b.pop_back();
  return b;
}

// Gives none for a malformed run instead of throwing, because read_invitation tries several
// lengths and must be able to go on after a failure.
std::optional<Invitation> decode(const std::string& run) {
  auto bytes = base64url_decode(run);
  if (!bytes || !is_utf8(*bytes)) return std::nullopt;
  Record json = Record::parse(*bytes, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  auto u = json.find("u"), c = json.find("c"), n = json.find("n");
  if (u == json.end() || c == json.end() || !u->is_string() || !c->is_string()) return std::nullopt;
  if (n != json.end() && !n->is_null() && !n->is_string()) return std::nullopt;
  Invitation inv{without_trailing_slash(u->get<std::string>()), c->get<std::string>(),
                 n != json.end() && n->is_string() ? n->get<std::string>() : ""};
  if (!valid_secret(inv.code)) return std::nullopt;
  return inv;
}

// Plain http passes only for this machine, and the host must end there: localhost:8080/x matches,
// localhost.example doesn't.
bool acceptable_address(const std::string& address) {
  static const std::regex https_rule(R"(^https://[^\s/].*$)");
  static const std::regex http_rule(R"(^http://(127\.0\.0\.1|localhost)(:[0-9]+)?(/.*)?$)");
  return std::regex_match(address, https_rule) || std::regex_match(address, http_rule);
}

// Keys of the configuration that the application reads, kept only with the type it reads.
Record clean_config(Record config) {
  // Erasing an empty string or a value of another type lets later reads fall back to their
  // default, as picture_model does without a scan_model.
  for (const char* k : {"person", "answer_model", "scan_model", "extract_model", "translate_model", "thinking"}) {
    auto v = config.find(k);
    if (v != config.end() && !(v->is_string() && !v->get_ref<const std::string&>().empty())) config.erase(v);
  }
  for (const char* k : {"pictures", "paused"}) {
    auto v = config.find(k);
    if (v != config.end() && !v->is_boolean()) config.erase(v);
  }
  if (auto v = config.find("usd_to_gbp"); v != config.end() && !v->is_number()) config.erase(v);
  if (auto v = config.find("prices"); v != config.end() && !v->is_object()) config.erase(v);
  return config;
}

struct CacheEntry {
  double fetched;
  std::optional<Record> config;
};

struct Cache {
  std::mutex mu;
  std::map<std::pair<std::string, std::string>, CacheEntry> entries;
  std::function<double()> now = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
};

Cache& cache() {
  static Cache c;
  return c;
}

// The clock is copied under the lock but called after its release: the mutex isn't recursive, so a
// replaced clock that used the cache itself would deadlock.
double cache_now() {
  std::function<double()> now;
  {
    std::lock_guard guard(cache().mu);
    now = cache().now;
  }
  return now();
}

}  // namespace

Invitation read_invitation(const std::string& text) {
  // White space is removed first, but where it stood is kept: words after the invitation must
  // not be glued onto it.
  std::string joined;
  // Positions in joined, not in text: the index of the character that followed the white space.
  std::set<size_t> breaks;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) breaks.insert(joined.size());
    else joined.push_back(c);
  }
  size_t at = joined.find(INVITATION_PREFIX);
  size_t start = at == std::string::npos ? at : at + std::string(INVITATION_PREFIX).size();
  size_t end = start;
  while (at != std::string::npos && end < joined.size() && url_safe(joined[end])) ++end;
  if (at == std::string::npos || end == start)
    throw UserError("That isn't " + with_article(brand().name) +
                    " invitation - copy it again from the invitation page (the \u201cCopy my invitation\u201d button).");
  // The longest run is tried first, since line wrapping may have put white space inside the
  // invitation; then it is cut back break by break. "OZI1.abc def" gives start 5, end 11 and a
  // break at 8, so "abcdef" is tried before "abc".
  std::vector<size_t> cuts = {end};
  for (auto b = breaks.rbegin(); b != breaks.rend(); ++b)
    if (*b > start && *b < end) cuts.push_back(*b);
  for (size_t cut : cuts) {
    auto inv = decode(joined.substr(start, cut - start));
    if (!inv) continue;
    // The first run that decodes settles the matter; a refused address ends the search rather than
    // trying a shorter run.
    if (!acceptable_address(inv->address)) throw UserError(UNEXPECTED_PLACE);
    return *inv;
  }
  throw UserError(CUT_SHORT);
}

std::string make_invitation(const std::string& address, const std::string& code, const std::string& name) {
  Record json = {{"u", address}, {"c", code}};
  if (!name.empty()) json["n"] = name;
  return INVITATION_PREFIX + base64url_encode(json.dump());
}

std::optional<Record> fetch_relay_config(const std::string& address, const std::string& code) {
  // Checked before the request is built, as the code goes into a header, where a line break would
  // end the line early.
  if (!valid_secret(code)) throw UserError(not_accepted());
  HttpRequest http;
  http.url = without_trailing_slash(address) + "/kavrin/config";
  http.headers = {{"Authorization", "Bearer " + code}};
  http.timeout = 20;
  HttpResponse answer;
  try {
    answer = http_send(http);
  } catch (const Unreachable&) {
    throw UserError(cant_reach_relay());
  }
  if (answer.status == 404) return std::nullopt;
  if (answer.status != 200) throw UserError(friendly_http(int(answer.status), fix_utf8(answer.body), "relay", address));
  if (!is_utf8(answer.body)) throw UserError(not_a_relay());
  Record config = Record::parse(answer.body, nullptr, false);
  if (config.is_discarded() || !config.is_object()) throw UserError(not_a_relay());
  return clean_config(std::move(config));
}

std::optional<Record> relay_cfg(const std::string& address, const std::string& code, bool force) {
  const auto key = std::make_pair(without_trailing_slash(address), code);
  // Taken before the GET, so the age counts from the start of the request. An entry from second
  // 1000 is served at 1299 and fetched again at 1300.
  const double now = cache_now();
  if (!force) {
    std::lock_guard guard(cache().mu);
    auto found = cache().entries.find(key);
    if (found != cache().entries.end() && now - found->second.fetched < RELAY_CONFIG_TTL) return found->second.config;
  }
  // Two callers may fetch the same key at once, and the later store wins. If the fetch throws, an
  // older entry stays as it was.
  std::optional<Record> fetched = fetch_relay_config(address, code);  // without the lock
  std::lock_guard guard(cache().mu);
  cache().entries[key] = {now, fetched};
  return fetched;
}

bool relay_pictures_ok(const Preset& preset, const std::string& address, const std::string& code) {
  if (preset.kind != "relay") return true;
  std::optional<Record> config = relay_cfg(address, code);
  // A relay without a configuration, or one that says nothing about pictures, allows them.
  return !config || config->value("pictures", true) != false;
}

std::string picture_model(const Preset& preset, const std::string& address, const std::string& code,
                          const std::string& model, bool has_picture_pages) {
  if (preset.kind != "relay" || !has_picture_pages) return model;
  std::optional<Record> config = relay_cfg(address, code);
  if (!config || config->value("pictures", true) == false) return model;
  return config->value("scan_model", model);
}

void cache_relay_config(const std::string& address, const std::string& code, const std::optional<Record>& config) {
  const double now = cache_now();
  std::lock_guard guard(cache().mu);
  cache().entries[{without_trailing_slash(address), code}] = {now, config};
}

// Times already stored aren't converted, so ages mix two clocks until clear_relay_cache is called.
void set_relay_clock(std::function<double()> now) {
  std::lock_guard guard(cache().mu);
  cache().now = std::move(now);
}

void clear_relay_cache() {
  std::lock_guard guard(cache().mu);
  cache().entries.clear();
}

}  // namespace oz::ai

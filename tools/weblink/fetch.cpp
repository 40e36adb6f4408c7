/*
 * Fetches a link as a saved PDF or as the title of a webpage. The address is tidied and tried,
 * over https first when it was given as http, and each try follows redirects one request at a
 * time. Before a request, the host is looked up and checked, and the same addresses are handed to
 * http_get. The answer's bytes go to a receiver made for that request, which decides from the
 * first of them what the link is. Failures worth another try are returned as values; those that
 * end the fetch are thrown.
 */
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <variant>

#include "base/errors.h"
#include "base/text.h"
#include "tools/weblink/http_get.h"
#include "tools/weblink/link_names.h"
#include "tools/weblink/part_file.h"
#include "tools/weblink/private_address.h"
#include "tools/weblink/web_address.h"
#include "tools/weblink/weblink.h"

namespace oz::weblink {

namespace fs = std::filesystem;

namespace {

// The first request is hop 0 and the loop includes this number, so 10 redirects make up to 11
// requests.
constexpr int MAX_REDIRECTS = 10;
constexpr uint64_t MIB = 1024 * 1024;

const char* OPEN_FAILED = "That link couldn't be opened - check the address, and that this computer is online.";

std::string http_message(long status) {
  if (status == 401 || status == 403)
    return "That website won't share the file without signing in - download it in your browser, then open it here.";
  if (status == 404) return "There's nothing at that address (the website says it can't be found).";
  if (status == 429) return "The website is busy - try again in a minute.";
  return "The website couldn't give us that file (it answered " + std::to_string(status) + ").";
}

std::string failure_message(NetFailure failure, const std::string& reason) {
  // The reason is searched as well, since a timeout can arrive under another failure kind.
  if (failure == NetFailure::timed_out || reason.find("timed out") != std::string::npos)
    return "The website didn't answer in time - try again later.";
  if (failure == NetFailure::no_such_host)
    return "That website can't be found - check the address, and that this computer is online.";
  return OPEN_FAILED;
}

// The media type without parameters; plain text when missing or malformed.
std::string media_type(const std::string& header) {
  // "Text/HTML; charset=utf-8" becomes "text/html". Without a semicolon, find gives npos and
  // substr keeps the whole header.
  std::string type = ascii_lower(header.substr(0, header.find(';')));
  type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }), type.end());
  size_t slash = type.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == type.size()) return "text/plain";
  return type;
}

// The article is part of the phrase, because decide() puts it straight after "That link is".
std::string what_file(const std::string& type) {
  if (type == "image/jpeg") return "a photo";
  if (type == "image/png") return "a picture";
  if (type == "application/zip") return "a zip file";
  if (type == "application/msword" || type == "application/vnd.openxmlformats-officedocument.wordprocessingml.document")
    return "a Word file";
  return "a file";
}

// Lets a webpage through even when the server sent a wrong or missing media type; blanks before
// the first tag are skipped.
bool looks_like_html(std::string_view head) {
  while (!head.empty() && std::isspace((unsigned char)head.front())) head.remove_prefix(1);
  return starts_with_nocase(head, "<!doctype html") || starts_with_nocase(head, "<html");
}

std::string too_big(uint64_t limit) {
  return "That PDF is too big to download here (the limit is " + std::to_string(limit / MIB) + " MB).";
}

// Reads one 2xx answer: its first bytes say what it is; a PDF streams to a .part file, a
// webpage is read a little further for its title, anything else is refused.
class Receiver : public BodyReader {
 public:
  Receiver(const FetchOptions& options, const fs::path& dest, std::string url)
      : options_(options), dest_(dest), url_(std::move(url)) {}

  bool take(const Answer& answer, std::string_view bytes) override {
    if (file_) return write(bytes);
    if (webpage_) return peek(bytes);
    // This can't go below zero: as soon as head_ holds HEAD bytes, decide() sets file_ or webpage_
    // or throws, and later pieces take the branches above.
    size_t room = HEAD - head_.size();
    head_.append(bytes.substr(0, room));
    if (head_.size() < HEAD) return true;
    decide(answer);
    // Only the part of this piece that didn't fit in head_ goes on. With 100 bytes wanted and 300
    // received, 100 complete the head and 200 follow it, so no byte is written twice or lost.
    bytes.remove_prefix(std::min(room, bytes.size()));
    return file_ ? write(bytes) : peek(bytes);
  }

  // The answer ended (or the reader stopped it): the result. A PDF must have arrived whole;
  // a webpage cut off early still has its title.
  Fetched finish(const Answer& answer, const Exchange& ex) {
    // An answer shorter than HEAD never reached decide() in take(), so it is judged here by what
    // came.
    if (!file_ && !webpage_) decide(answer);
    // Checked before commit(), so a broken download isn't committed. write() never asks to stop,
    // so for a PDF complete means that libcurl ended without an error.
    if (file_ && !ex.complete) throw UserError(failure_message(ex.failure, ex.reason));
    Fetched out;
    out.url = url_;
    if (file_) {
      file_->commit();
      out.kind = "pdf";
      out.path = file_->path();
      out.bytes = file_->written();
      return out;
    }
    out.kind = "webpage";
    // The title falls back to the host name, then to a fixed word, so it is never empty.
    out.title = page_title(head_);
    if (out.title.empty()) out.title = host_of(url_);
    if (out.title.empty()) out.title = "Webpage";
    return out;
  }

 private:
  void decide(const Answer& answer) {
    // The bytes outrank the media type: a PDF sent under any type is accepted, and the mark may
    // stand anywhere in the head, not just at its start.
    if (head_.find("%PDF") != std::string::npos) return start_pdf(answer);
    std::string type = media_type(answer.content_type);
    if (type == "text/html" || type == "application/xhtml+xml" || looks_like_html(head_)) {
      webpage_ = true;
      return;
    }
    throw UserError("That link is " + what_file(type) + ", not a PDF or a webpage. Download it, then open it with Choose a file.");
  }

  void start_pdf(const Answer& answer) {
    // A missing length counts as 0 and passes; write() then enforces the limit as the bytes
    // arrive. A declared length over the limit is refused before a folder or file is made.
    uint64_t declared = answer.length.value_or(0);
    if (declared > options_.max_bytes)
      throw UserError("That PDF is too big to download here (" + std::to_string(declared / MIB) + " MB; the limit is " +
                      std::to_string(options_.max_bytes / MIB) + " MB).");
    fs::create_directories(dest_);
    file_ = std::make_unique<PartFile>(dest_ / download_name(answer.disposition, url_));
    // The head was held back while deciding and is the start of the file, so it goes in before the
    // rest of the piece.
    write(head_);
  }

  bool write(std::string_view bytes) {
    // Tested before writing, so the file can reach the limit exactly but not pass it.
    if (file_->written() + bytes.size() > options_.max_bytes) throw UserError(too_big(options_.max_bytes));
    file_->write(bytes);
    return true;
  }

  bool peek(std::string_view bytes) {
    size_t room = HEAD + PEEK - head_.size();
    head_.append(bytes.substr(0, room));
    // False tells http_get to stop, which counts as a complete exchange: a title needs no more
    // than this much of the page.
    return head_.size() < HEAD + PEEK;
  }

  // A reference, so the caller's options must outlive the fetch.
  const FetchOptions& options_;
  fs::path dest_;
  std::string url_;
  std::string head_;
  bool webpage_ = false;
  // Empty until the answer proves to be a PDF, and so also the sign of which way take() and
  // finish() go.
  std::unique_ptr<PartFile> file_;
};

// How one try ended without an answer the fetch can use.
struct TryFailed {
  NetFailure failure;
  std::string reason;
};

class Fetcher {
 public:
  Fetcher(const FetchOptions& options) : options_(options) {
    dest_ = options.dest_dir.empty() ? downloads_dir() : options.dest_dir;
  }

  Fetched run(const std::string& url) {
    std::vector<std::string> tries{url};
    // The address as given stays second, for sites that don't answer over https.
    if (starts_with_nocase(url, "http://")) tries = {as_https(url), url};
    std::optional<TryFailed> last;
    for (size_t i = 0; i < tries.size(); ++i) {
      auto result = open(tries[i], i + 1 == tries.size());
      if (auto* fetched = std::get_if<Fetched>(&result)) {
        // Hosts are gathered over all tries and redirects, not just from the one that succeeded.
        fetched->private_hosts = private_hosts_;
        return *fetched;
      }
      last = std::get<TryFailed>(result);
    }
    // Reached when every try returned a TryFailed, so last is set. A UserError or PrivateAddress
    // thrown inside open() skips the remaining tries.
    throw UserError(failure_message(last->failure, last->reason));
  }

 private:
  // One try, redirects followed by hand: each hop's host is checked and pinned.
  std::variant<Fetched, TryFailed> open(std::string url, bool last_try) {
    for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
      auto target = target_of(url);
      if (!target) return TryFailed{NetFailure::other, "not a web address: " + shown_address(url)};
      auto addresses = checked_addresses(*target);
      if (addresses.empty()) return TryFailed{NetFailure::no_such_host, "no address for " + target->host};
      // Made anew for each hop, with that hop's address, which later serves for the file name and
      // the title.
      Receiver receiver(options_, dest_, url);
      Exchange ex = http_get(*target, addresses, options_.net, receiver);
      if (!ex.answered) return TryFailed{ex.failure, ex.reason};
      long status = ex.answer.status;
      if (status >= 300 && status < 400 && !ex.answer.location.empty()) {
        auto next = follow(url, ex.answer.location);
        if (!next) return TryFailed{NetFailure::other, "redirect to a non-web address"};
        url = *next;
        // Going round again puts the new address through the same checks as the first one.
        continue;
      }
      if (status < 200 || status >= 300) {
        // A server error may belong to the https side alone: 503 on the first of two tries moves
        // on to http, while 404, or 503 on the last, ends the fetch with its message.
        if (status >= 500 && !last_try) return TryFailed{NetFailure::other, "status " + std::to_string(status)};
        throw UserError(http_message(status));
      }
      return receiver.finish(ex.answer, ex);
    }
    return TryFailed{NetFailure::other, "too many redirects"};
  }

  // The host's addresses, looked up once; a private one stops the fetch unless allowed.
  std::vector<std::string> checked_addresses(const Target& target) {
    // Tested before the lookup, so a name known to be private is refused without asking DNS.
    if (is_private_name(target.host) && !options_.allow_private) throw PrivateAddress(target.host);
    std::vector<std::string> addresses =
        target.literal ? std::vector<std::string>{target.host} : options_.net.lookup(target.host);
    // One private address among several is enough, since the connection may use any of them.
    bool private_host = is_private_name(target.host) ||
                        std::any_of(addresses.begin(), addresses.end(),
                                    [&](const std::string& a) { return options_.net.private_address(a); });
    if (private_host) {
      // The name looked harmless but led to a private address, so the refusal is repeated here.
      if (!options_.allow_private) throw PrivateAddress(target.host);
      if (std::find(private_hosts_.begin(), private_hosts_.end(), target.host) == private_hosts_.end())
        private_hosts_.push_back(target.host);
    }
    return addresses;
  }

  const FetchOptions& options_;
  fs::path dest_;
  std::vector<std::string> private_hosts_;
};

}  // namespace

Fetched fetch(std::string_view text, const FetchOptions& options) {
  return Fetcher(options).run(normalise(text));
}

}  // namespace oz::weblink

/*
 * Makes one HTTP request with libcurl and streams the answer to a reader. The addresses the caller
 * checked are pinned to the host name and compared again as a socket is opened. Callbacks share
 * one Transfer: headers fill in the answer, body pieces go to the reader, and a clock watches for
 * silence. They record why they stopped the transfer, because libcurl's own code doesn't tell;
 * http_get turns those marks into the result after the transfer ends.
 */
#include "tools/weblink/http_get.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "base/text.h"
#include "shell/startup/brand.h"

namespace oz::weblink {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using ListPtr = std::unique_ptr<curl_slist, ListFree>;

// libcurl's global set-up may not be safe to run from two threads at once, so the first request
// does it and others wait.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl returns the list's head, so ownership is let go before the call and taken back after it;
// keeping both would free the list twice.
void append(ListPtr& list, const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); }

// An IPv6 address holds colons, which also separate the fields of a resolve entry, so it is put in
// brackets.
std::string bracketed(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

struct Transfer {
  BodyReader* reader;
  Exchange* exchange;
  std::vector<std::string> allowed;
  std::chrono::milliseconds idle;
  // Moved on by headers and body pieces alike, and compared with idle in on_progress.
  Clock::time_point last_byte = Clock::now();
  bool idle_out = false;
  bool stopped = false;  // the reader had enough
  bool refused_peer = false;
  // What the reader threw, kept until libcurl has returned.
  std::exception_ptr error;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->last_byte = Clock::now();
  std::string_view line(data, n);
  Answer& a = t->exchange->answer;
  if (line.rfind("HTTP/", 0) == 0) {
    // One exchange can bring several header blocks, such as 100 Continue before 200, so a status
    // line clears the fields of the block before it.
    a = Answer();
    size_t space = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the space is at 8 and the three characters after it give 404;
    // "HTTP/2 200" works the same way.
    if (space != std::string_view::npos) a.status = std::atol(std::string(line.substr(space + 1, 3)).c_str());
    return n;
  }
  if (trimmed(line).empty()) {
    // The empty line ends a block. Interim 1xx answers don't count, so answered means that the
    // final headers came in full.
    if (a.status >= 200) t->exchange->answered = true;
    return n;
  }
  size_t colon = line.find(':');
  // A line that isn't a field is passed over; returning anything but n would make libcurl abort.
  if (colon == std::string_view::npos) return n;
  std::string name = ascii_lower(std::string(line.substr(0, colon)));
  std::string value = trimmed(line.substr(colon + 1));
  if (name == "content-type") a.content_type = value;
  else if (name == "content-disposition") a.disposition = value;
  else if (name == "location") a.location = value;
  else if (name == "content-length" && !value.empty() &&
           std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
    a.length = std::strtoull(value.c_str(), nullptr, 10);
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->last_byte = Clock::now();
  const Answer& a = t->exchange->answer;
  if (a.status < 200 || a.status >= 300) {  // only the headers of other answers matter
    t->stopped = true;
    return 0;
  }
  try {
    if (t->reader->take(a, std::string_view(data, n))) return n;
    t->stopped = true;
  } catch (...) {
    // A C++ exception must not unwind through libcurl's C code, so it is stored here and thrown
    // again by http_get.
    t->error = std::current_exception();
  }
  // Taking fewer bytes than offered makes libcurl end the transfer with a write error; stopped or
  // error holds the real reason.
  return 0;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // Silence is measured, not total time, so a slow download that keeps sending may run as long as
  // it likes.
  if (Clock::now() - t->last_byte < t->idle) return 0;
  // The abort would look like any other one by a callback; the mark lets failure_of call it a
  // timeout.
  t->idle_out = true;
  return 1;
}

// The peer must be one of the checked addresses, whatever libcurl resolved.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  // Stays empty for other address families, and canonical() puts no empty text in the list, so
  // those are refused.
  char text[INET6_ADDRSTRLEN] = "";
  if (address->family == AF_INET)
    inet_ntop(AF_INET, &((sockaddr_in*)&address->addr)->sin_addr, text, sizeof text);
  else if (address->family == AF_INET6)
    inet_ntop(AF_INET6, &((sockaddr_in6*)&address->addr)->sin6_addr, text, sizeof text);
  if (std::find(t->allowed.begin(), t->allowed.end(), text) == t->allowed.end()) {
    t->refused_peer = true;
    return CURL_SOCKET_BAD;
  }
  // Close-on-exec keeps the connection out of programs started meanwhile.
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Canonical numeric text, so the socket check compares like with like.
std::vector<std::string> canonical(const std::vector<std::string>& addresses) {
  std::vector<std::string> out;
  for (const std::string& a : addresses) {
    char text[INET6_ADDRSTRLEN] = "";
    // Large enough for both kinds: an IPv4 address fills just its first 4 of 16 bytes.
    in6_addr raw;
    // A zone such as %eth0 is cut off, since inet_pton doesn't accept one. Texts that still aren't
    // numeric addresses are dropped.
    std::string plain = a.substr(0, a.find('%'));
    if (inet_pton(AF_INET, plain.c_str(), &raw) == 1) inet_ntop(AF_INET, &raw, text, sizeof text);
    else if (inet_pton(AF_INET6, plain.c_str(), &raw) == 1) inet_ntop(AF_INET6, &raw, text, sizeof text);
    else continue;
    out.push_back(text);
  }
  return out;
}

NetFailure failure_of(CURLcode code, const Transfer& t) {
  if (t.idle_out || code == CURLE_OPERATION_TIMEDOUT) return NetFailure::timed_out;
  if (code == CURLE_COULDNT_RESOLVE_HOST) return NetFailure::no_such_host;
  return NetFailure::other;
}

// The lists libcurl reads while it runs: the name pinned to the checked addresses (and to the
// test's port, when it has its own) and the request headers.
struct Lists {
  // libcurl keeps pointers to these lists instead of copying them, so they must live until the
  // transfer is over.
  ListPtr resolve, connect_to, headers;
};

Lists request_lists(const Target& target, const std::vector<std::string>& allowed, const Network& net) {
  Lists lists;
  int port = net.port_for(target.scheme, target.port);
  if (!target.literal) {
    std::string joined;
    for (const std::string& a : allowed) joined += (joined.empty() ? "" : ",") + bracketed(a);
    // The entry reads host:port:first,second and answers libcurl's lookup from the checked list. A
    // literal address needs no lookup and gets no entry.
    append(lists.resolve, target.host + ":" + std::to_string(port) + ":" + joined);
  }
  if (port != target.port)
    append(lists.connect_to, target.host + ":" + std::to_string(target.port) + "::" + std::to_string(port));
  const Brand& b = brand();
  append(lists.headers, "User-Agent: " + b.name + "/" + b.version + " (+PDF reader)");
  append(lists.headers, "Accept: application/pdf,text/html;q=0.9,*/*;q=0.5");
  return lists;
}

void set_options(CURL* c, const Target& target, const Network& net, const Lists& lists, Transfer& t) {
  curl_easy_setopt(c, CURLOPT_URL, target.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects go back to the caller, which has to check the next host before anything connects to
  // it.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // a proxy would connect where we never checked
  // Keeps libcurl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_RESOLVE, lists.resolve.get());
  curl_easy_setopt(c, CURLOPT_CONNECT_TO, lists.connect_to.get());
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, lists.headers.get());
  // Limits connecting alone; on_progress deals with an answer that falls silent later.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(net.timeout.count()));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!net.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, net.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // The progress callback is off by default, and the idle check would never run without this.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
}

}  // namespace

Exchange http_get(const Target& target, const std::vector<std::string>& addresses, const Network& net,
                  BodyReader& reader) {
  global_init();
  Exchange exchange;
  Transfer t{&reader, &exchange, canonical(addresses), net.timeout, Clock::now(), false, false, false, nullptr};
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  // Nothing is sent when none of the addresses could be read as numeric.
  if (!easy || t.allowed.empty()) {
    exchange.failure = easy ? NetFailure::no_such_host : NetFailure::other;
    exchange.reason = easy ? "no address for " + target.host : "no libcurl handle";
    return exchange;
  }
  Lists lists = request_lists(target, t.allowed, net);
  set_options(easy.get(), target, net, lists, t);
  CURLcode code = curl_easy_perform(easy.get());
  easy.reset();  // the connection is closed however the exchange ended
  // The reader's own error comes first, as libcurl's code would just say that writing failed.
  if (t.error) std::rethrow_exception(t.error);
  // A deliberate stop makes libcurl report an error too, but the reader has what it wanted, so it
  // counts as complete.
  exchange.complete = code == CURLE_OK || t.stopped;
  if (!exchange.complete) {
    exchange.failure = failure_of(code, t);
    exchange.reason = t.refused_peer ? "connection to an unchecked address refused" : curl_easy_strerror(code);
  }
  return exchange;
}

}  // namespace oz::weblink

/*
 * Runs one blocking libcurl transfer whose callbacks all work on a single Exchange on the caller's
 * stack. on_header records the status before the body starts, on_write uses that status to stream
 * or collect each piece, and on_progress ends the transfer on a cancel or a long silence. A
 * callback that wants to stop leaves its reason in the Exchange and returns libcurl's abort value,
 * because exceptions must not cross the C library. Once the transfer returns, http_send turns
 * those reasons, or curl's own code, into the exception thrown.
 */
#include "shell/bridge/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

#include "base/text.h"

namespace oz {

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t MAX_COLLECTED = 4 << 20;  // error bodies and lists: enough, never unbounded

void global_init() {
  static std::once_flag once;
  // curl_global_init is not thread-safe in every libcurl build, so simultaneous first requests
  // must wait for one call.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Exchange {
  const HttpRequest* request = nullptr;
  const std::function<void(std::string_view)>* on_body = nullptr;
  CURL* curl = nullptr;
  HttpResponse response;
  bool headers_done = false;
  bool cancelled = false;
  bool idle_too_long = false;
  Clock::time_point last_byte = Clock::now();
  curl_off_t sent = 0;
  uint64_t received = 0;
  std::exception_ptr failure;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  x->last_byte = Clock::now();
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(x->curl, CURLINFO_RESPONSE_CODE, &status);
    // Interim answers such as 100 also end in a blank line; only a status from 200 up counts as
    // the real answer. After a redirect, the later answer's status overwrites this one.
    if (status >= 200) {
      x->headers_done = true;
      x->response.status = status;
    }
  }
  return size * count;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  size_t n = size * count;
  x->last_byte = Clock::now();
  x->received += n;
  // Counted after any decompression, as libcurl hands over decoded bytes. With max_bytes 1000, a
  // body of exactly 1000 passes this test and byte 1001 fails it.
  if (x->request->max_bytes && x->received > x->request->max_bytes) {
    x->failure = std::make_exception_ptr(
        std::runtime_error("the answer is longer than " + std::to_string(x->request->max_bytes) + " bytes"));
    return 0;
  }
  bool streaming = *x->on_body && x->response.status >= 200 && x->response.status < 300;
  try {
    if (streaming) {
      (*x->on_body)(std::string_view(data, n));
    } else if (x->response.body.size() < MAX_COLLECTED) {
      // The last piece is trimmed so that the collected body stops exactly at the limit: with
      // 4,194,000 bytes held, a piece of 1,000 adds only 304.
      x->response.body.append(data, std::min(n, MAX_COLLECTED - x->response.body.size()));
    }
  } catch (...) {
    x->failure = std::current_exception();
    return 0;  // ends the transfer
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto* x = static_cast<Exchange*>(user);
  // A large request (page pictures) on a slow line is not idle while it is being sent.
  if (sent != x->sent) {
    x->sent = sent;
    x->last_byte = Clock::now();
  }
  if (x->request->cancelled && x->request->cancelled()) {
    x->cancelled = true;
    return 1;
  }
  // last_byte starts when the Exchange is made and moves with every header, body piece or upload
  // progress. With a timeout of 120, a last byte at second 10 allows silence until second 130.
  if (Clock::now() - x->last_byte > std::chrono::duration<double>(x->request->timeout)) {
    x->idle_too_long = true;
    return 1;
  }
  return 0;
}

// Later headers of a name replace earlier ones, as the callers expect.
curl_slist* header_list(const Headers& headers) {
  curl_slist* list = nullptr;
  for (size_t i = 0; i < headers.size(); ++i) {
    bool replaced = false;
    for (size_t j = i + 1; j < headers.size() && !replaced; ++j)
      replaced = ascii_lower(headers[j].first) == ascii_lower(headers[i].first);
    // Names compare without case: of "Accept" followed by "accept", only the second is sent.
    if (!replaced) list = curl_slist_append(list, (headers[i].first + ": " + headers[i].second).c_str());
  }
  // No "Expect: 100-continue" pause before large bodies.
  return curl_slist_append(list, "Expect:");
}

}  // namespace

HttpResponse http_send(const HttpRequest& request, const std::function<void(std::string_view)>& on_body) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(header_list(request.headers),
                                                                      curl_slist_free_all);
  Exchange x;
  x.request = &request;
  x.on_body = &on_body;
  x.curl = curl.get();
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  if (request.https_redirects > 0) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, long(request.https_redirects));
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  } else {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  }
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(request.timeout * 1000));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.compressed) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (request.max_bytes) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.max_bytes));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so the request's body must stay unchanged until the transfer
    // ends; the size is given separately, so zero bytes in the body are sent too.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  CURLcode rc = curl_easy_perform(c);
  // Tested before rc: a callback that aborts also makes rc an error, which would otherwise be
  // reported as Unreachable or Dropped and hide the real reason.
  if (x.failure) std::rethrow_exception(x.failure);
  if (x.cancelled) throw Cancelled();
  if (rc != CURLE_OK) {
    // The reason names no header or body: never a key.
    std::string why = x.idle_too_long ? "no answer within the time-out" : curl_easy_strerror(rc);
    if (!x.headers_done) throw Unreachable(why);
    throw Dropped("the answer stopped arriving: " + why, x.idle_too_long);
  }
  if (!x.headers_done) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &x.response.status);
  return std::move(x.response);
}

}  // namespace oz

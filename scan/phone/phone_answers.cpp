// The wire protocol: which request gets which answer, and the upload of one photo.
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include "base/errors.h"
#include "base/files.h"
#include "base/log.h"
#include "base/record.h"
#include "base/safe.h"
#include "scan/phone/phone_page.h"
#include "scan/phone/phone_route.h"
#include "scan/phone/phone_state.h"
#include "scan/phone/phone_words.h"
#include "scan/phone/photo_kind.h"
#include "shell/bridge/call_body.h"

namespace oz {

namespace {

namespace fs = std::filesystem;
namespace words = phone_words;
using httplib::ContentReader;
using httplib::Request;
using httplib::Response;
using Handled = httplib::Server::HandlerResponse;

// Lower case and without parameters, because that is the form content_type() gives. This is only a
// first filter on what the phone declares; acceptable_photo() later decides from the bytes
// themselves.
constexpr std::array<const char*, 8> IMAGE_TYPES = {"image/jpeg", "image/png", "image/heic", "image/heif",
                                                    "image/webp", "image/gif", "image/bmp", "image/tiff"};

void answer(Response& res, int status, const Record& body) {
  res.status = status;
  res.set_content(dump_record(body), "application/json");
}

// The page's script reads the "error" key and shows its text under "Not sent"; an answer without
// it gets the script's own general sentence.
void refuse(Response& res, int status, const std::string& sentence) { answer(res, status, {{"error", here(sentence)}}); }

// For refusals that leave the body unread or partly read: on a kept connection the leftover bytes
// would be taken for the next request.
void refuse_and_close(Response& res, int status, const std::string& sentence) {
  refuse(res, status, sentence);
  ClosingServer::close_after_answer();
}

// Content-Length as the only framing: none when it is missing, not one whole number, or
// when the body is sent in another framing (Transfer-Encoding).
std::optional<std::uint64_t> declared_length(const Request& req) {
  // A chunked body can run on regardless of any Content-Length beside it, so it counts as having
  // no size and an upload gets 411.
  if (req.has_header("Transfer-Encoding")) return std::nullopt;
  return content_length(req);
}

// " Image/JPEG ; q=1" becomes "image/jpeg"; a missing or blank header becomes "", which matches no
// image type.
std::string content_type(const Request& req) {
  std::string type = req.get_header_value("Content-Type");
  type = type.substr(0, type.find(';'));
  size_t begin = type.find_first_not_of(" \t"), end = type.find_last_not_of(" \t");
  type = begin == std::string::npos ? "" : type.substr(begin, end - begin + 1);
  // The cast matters: std::tolower is undefined for the negative values a plain char can hold.
  for (char& c : type) c = char(std::tolower(static_cast<unsigned char>(c)));
  return type;
}

bool image_type(const std::string& type) {
  return std::find(IMAGE_TYPES.begin(), IMAGE_TYPES.end(), type) != IMAGE_TYPES.end();
}

// Reads a body that up to `cap` bytes long and throws it away (cpp-httplib hands it over in
// small pieces); an unknown or larger length, or a failed read, ends the connection.
void drain(const Request& req, const ContentReader& reader, std::uint64_t cap) {
  auto length = declared_length(req);
  // A declared length of zero ends the connection too, without a read.
  if (!length || *length == 0 || *length > cap) {
    ClosingServer::close_after_answer();
    return;
  }
  if (!reader([](const char*, size_t) { return true; })) ClosingServer::close_after_answer();
}

// Four random bytes become eight digits, high half first: 0x3F gives "3f".
std::string random_hex8() {
  unsigned char bytes[4];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a photo name");
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) out += {hex[b >> 4], hex[b & 15]};
  return out;
}

// Our own name, never the phone's: "phone_<8 hex><ext>", created anew, owner-only.
fs::path store_photo(const fs::path& folder, const std::string& bytes, const std::string& ext) {
  for (int tries = 0;; ++tries) {
    fs::path photo = folder / ("phone_" + random_hex8() + ext);
    try {
      write_new_file(photo, bytes, 0600);
      return photo;
    } catch (const std::system_error& e) {
      // Only a name already taken is worth another try, up to nine names in all (tries 0 to 8).
      // Other failures, such as a full disk, go straight to the caller.
      if (e.code() != std::errc::file_exists || tries >= 8) throw;
    }
  }
}

// The refusals that need no body, also given before the phone sends it (Expect).
bool refused_unread(const PhoneServer::State& s, const Request& req, Response& res) {
  // The token is checked before anything else, so a request without it gets the same 403 whatever
  // its route or size.
  auto route = phone_route(req.path, s.token);
  if (!route) {
    refuse_and_close(res, 403, words::EXPIRED);  // nothing is read for a link without the token
    return true;
  }
  // False here doesn't mean there is a length: other routes pass unchecked, and the callers must
  // turn them away before they use declared_length().
  if (*route != "upload") return false;
  auto length = declared_length(req);
  if (!length) {
    refuse_and_close(res, 411, words::NO_SIZE);
    return true;
  }
  if (*length > kDrainCap) {
    refuse_and_close(res, 413, words::TOO_BIG);
    return true;
  }
  return false;
}

void take_photo(PhoneServer::State& s, const Request& req, Response& res, const ContentReader& reader,
                std::uint64_t length) {
  // The place is taken before the buffer is reserved and held until this function returns, so the
  // gate covers the photo's memory, its checks and the hand-over to the tray.
  GatePlace place(s.gate);
  if (!place) {
    res.status = 503;  // stopping
    ClosingServer::close_after_answer();
    return;
  }
  std::string body;
  // upload() has already limited length to kMaxUpload, so a declared size can reserve no more than
  // 26,214,400 bytes here.
  body.reserve(length);
  // Returning false stops the read as soon as more bytes arrive than were declared.
  bool complete = reader([&](const char* data, size_t size) {
    body.append(data, size);
    return body.size() <= length;
  });
  // Too few bytes, too many or a broken read all end here. How much is still to come is unknown,
  // so the connection closes, unlike in the refusals below, where the body was read whole.
  if (!complete || body.size() != length) return refuse_and_close(res, 415, words::UNREADABLE);
  auto header = acceptable_photo(body);
  if (!header) return refuse(res, 415, words::UNREADABLE);
  // Declared outside the try so that the handlers can tell whether a file was stored and must be
  // removed.
  fs::path photo;
  try {
    // The ending follows the kind found in the bytes; the declared type only chooses between .heif
    // and .heic.
    photo = store_photo(s.tray.folder, body, photo_extension(header->kind, content_type(req)));
    // The photo is on disk now, so its memory is released before the tray starts its own work.
    body = std::string();
    s.tray.add(photo);
  } catch (const UserError& refused) {
    // A UserError carries a sentence meant for people, so the phone sees it with 409. The stored
    // file goes first, and a failed removal doesn't replace that answer.
    std::error_code ignored;
    fs::remove(photo, ignored);
    return refuse(res, 409, refused.what());
  } catch (...) {
    std::error_code ignored;
    if (!photo.empty()) fs::remove(photo, ignored);
    return refuse(res, 415, words::UNREADABLE);
  }
  // Reached only once the tray has taken the photo, so refused uploads don't put off the idle
  // stop.
  s.touch();
  // The atomic increment gives each upload its own number even when two finish together. It stands
  // in for the page count when the tray offers none.
  int sent = ++s.uploads;
  answer(res, 200, {{"ok", true}, {"pages", s.tray.pages ? s.tray.pages() : sent}});
}

void upload(PhoneServer::State& s, const Request& req, Response& res, const ContentReader& reader) {
  if (refused_unread(s, req, res)) return;
  // Safe to dereference because answer_post() sends only the upload route or a path without the
  // token here, and refused_unread() has stopped the latter and any upload without a length.
  std::uint64_t length = *declared_length(req);
  // Between the two limits the body is read and dropped before the answer: 30,000,000 bytes is
  // over kMaxUpload but under kDrainCap. At 130,000,000 refused_unread() has already answered
  // without reading.
  if (length > kMaxUpload) {
    drain(req, reader, kDrainCap);
    return refuse_and_close(res, 413, words::TOO_BIG);
  }
  if (!image_type(content_type(req))) {
    drain(req, reader, kMaxUpload);
    return refuse(res, 415, words::NOT_PHOTOS);
  }
  take_photo(s, req, res, reader, length);
}

void answer_post(PhoneServer::State& s, const Request& req, Response& res, const ContentReader& reader) {
  auto route = phone_route(req.path, s.token);
  // A path without the token isn't caught here; it goes on to upload(), whose first check answers
  // 403 and closes.
  if (route && *route != "upload") {
    drain(req, reader, kMaxUpload);
    return refuse(res, 404, words::NOT_FOUND);
  }
  upload(s, req, res, reader);
}

// The empty route is the page itself. The idle clock is touched only after both checks, so
// requests with a wrong link can't keep the server alive.
void answer_get(PhoneServer::State& s, const Request& req, Response& res) {
  auto route = phone_route(req.path, s.token);
  if (!route) return refuse(res, 403, words::EXPIRED);
  if (!route->empty()) return refuse(res, 404, words::NOT_FOUND);
  s.touch();
  const PhonePage& page = phone_page();
  res.status = 200;
  res.set_content(page.html, "text/html; charset=utf-8");
  res.set_header("Content-Security-Policy", page.csp);
  res.set_header("X-Frame-Options", "DENY");
}

}  // namespace

void install_phone_answers(PhoneServer::State& s) {
  auto& http = s.http;
  // cpp-httplib takes ownership of the pool. Eight threads answer requests, while photo bodies
  // also have to pass the gate, which is made with two places.
  http.new_task_queue = [] { return new httplib::ThreadPool(8); };
  // Runs before cpp-httplib's own routing and settles everything but POST, which must go on to the
  // handler below because only that one is given a ContentReader.
  http.set_pre_routing_handler([&s](const Request& req, Response& res) {
    if (req.method == "POST") return Handled::Unhandled;
    if (req.method == "GET") {
      answer_get(s, req, res);
      if (declares_body(req)) ClosingServer::close_after_answer();  // a body a GET never reads
    } else {
      res.status = 501;
      ClosingServer::close_after_answer();
    }
    return Handled::Handled;
  });
  // Matches every path; phone_route() does the real routing, since the token is part of the path.
  http.Post(".*", [&s](const Request& req, Response& res, const ContentReader& reader) {
    answer_post(s, req, res, reader);
  });
  // A phone that waits to be asked for the body is asked only for one that can be taken.
  http.set_expect_100_continue_handler([&s](const Request& req, Response& res) {
    if (req.method != "POST") {
      res.status = 417;
    } else if (!refused_unread(s, req, res)) {
      // The same order of checks as a plain upload, with nothing drained because the body hasn't
      // been sent. declared_length() may be dereferenced only after this route test.
      if (*phone_route(req.path, s.token) != "upload") {
        refuse(res, 404, words::NOT_FOUND);
      } else if (*declared_length(req) > kMaxUpload) {
        refuse(res, 413, words::TOO_BIG);
      } else if (!image_type(content_type(req))) {
        refuse(res, 415, words::NOT_PHOTOS);
      } else {
        return 100;
      }
    }
    ClosingServer::close_after_answer();
    return res.status;
  });
  // The details go to the log and the phone gets a general sentence. The failure may have come in
  // the middle of a body, so the connection ends.
  http.set_exception_handler([](const Request&, Response& res, std::exception_ptr failure) {
    log().error("phone scan server: " + describe_failure(failure));
    refuse_and_close(res, 500, SOMETHING_WRONG);
  });
  http.set_post_routing_handler([](const Request&, Response& res) {
    // Answers that set only a status, such as 501 and 503, have no type yet.
    if (!res.has_header("Content-Type")) res.set_header("Content-Type", "application/json");
    // An answer given before the body (Expect) is written without the length cpp-httplib adds.
    if (!res.has_header("Content-Length")) res.set_header("Content-Length", std::to_string(res.body.size()));
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    // The page's address contains the token, and a Referer header would pass it on.
    res.set_header("Referrer-Policy", "no-referrer");
    ClosingServer::mark_closing(res);
  });
}

}  // namespace oz

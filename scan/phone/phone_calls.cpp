/*
 * Starts and stops a scan session's phone server and builds the record its page shows. A start
 * keeps a running server, so a code already scanned stays valid, and otherwise puts a new one in
 * the session's pointer. The QR picture passes through a temporary folder that lasts only as long
 * as the call.
 */
#include "scan/phone/phone_calls.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "tools/picture/qr_code.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// A private folder of its own, removed with its contents at the end of the scope.
struct QrFolder {
  fs::path path;
  QrFolder() {
    // mkdtemp overwrites the six X's in place, so it needs a writable string, and makes the folder
    // for its owner only.
    std::string pattern = (fs::temp_directory_path() / "kavrin_qr_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "QR folder");
    path = pattern;
  }
  ~QrFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

}  // namespace

std::string phone_qr(const std::string& url) {
  QrFolder folder;
  fs::path png = make_qr(url, folder.path / "phone.png", 360);
  return data_url(read_file(png), "image/png");
}

Record phone_answer(const std::string& url) {
  // "http://host:port/s/token/": the address is what stands between the scheme and the path.
  std::string address = url.substr(7, url.find('/', 7) - 7);
  return Record{{"url", url}, {"address", address}, {"qr", phone_qr(url)}};
}

std::shared_ptr<PhoneLink> start_phone_server(PhoneTray tray, const PhoneServerOptions& options) {
  auto server = std::make_shared<PhoneServer>(std::move(tray), options);
  log().info("phone scan server on " + server->address());
  return server;
}

Record scan_phone_start(std::unique_ptr<PhoneLink>& phone, const PhoneTray& tray, const PhoneServerOptions& options) {
  if (!phone || !phone->running()) {
    // Made before `phone` is replaced, so a failed start leaves the old pointer as it was.
    auto server = std::make_unique<PhoneServer>(tray, options);
    log().info("phone scan server on " + server->address());
    phone = std::move(server);
  }
  return phone_answer(phone->url());
}

Record scan_phone_stop(std::unique_ptr<PhoneLink>& phone) {
  // Emptied first, so the session has already forgotten the server while stop() waits.
  std::unique_ptr<PhoneLink> stopping = std::move(phone);
  if (stopping) stopping->stop();
  return Record{{"ok", true}};
}

}  // namespace oz

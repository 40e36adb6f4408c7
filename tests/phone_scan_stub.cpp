// A stand-in scan screen for the page's browser test of photos from a phone, until the scan
// tray's screen joins it: the phone part of the page (ui/js/scan_phone.js) on a small page
// of its own, the real phone calls and server on loopback, and a stand-in tray. It prints
//   phone stub on http://127.0.0.1:PORT/index.html
// and runs until it is stopped.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "base/files.h"
#include "base/record.h"
#include "base/safe.h"
#include "scan/phone/phone_calls.h"
#include "tests/support/phone_tray.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace oz;

constexpr const char* PAGE = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Scan</title>
<link rel="stylesheet" href="css/looks.css"><link rel="stylesheet" href="css/base.css">
<link rel="stylesheet" href="css/scan_phone.css"></head>
<body><div id="scan-phone"></div>
<script src="js/client.js"></script><script src="js/scan_phone.js"></script>
<script>setInterval(async () => ScanPhone.update(await Api.call('scan_status', [])), 400);</script>
</body></html>)";

// The scan session's pieces the phone calls use.
struct Session {
  test::TempDir folder{"phone-stub"};
  test::PhoneTrayStandIn tray{folder.path()};
  std::unique_ptr<PhoneLink> phone;
  std::mutex lock;

  PhoneTray pieces() {
    return {folder.path(), [this](const std::filesystem::path& p) { tray.add(p); }, [this] { return tray.pages(); },
            [this](const std::string& notice) { tray.stopped(notice); }};
  }
};

volatile std::sig_atomic_t stop = 0;
void on_signal(int) { stop = 1; }

}  // namespace

int main() {
  Session session;
  PhoneServerOptions options;
  options.loopback_host = "127.0.0.1";
  httplib::Server http;
  const std::filesystem::path ui = test::source_dir() / "ui";
  http.Get("/index.html", [](const httplib::Request&, httplib::Response& res) { res.set_content(PAGE, "text/html"); });
  for (const char* file : {"css/looks.css", "css/base.css", "css/scan_phone.css", "js/client.js", "js/scan_phone.js"}) {
    std::string type = std::string(file).rfind(".css") != std::string::npos ? "text/css" : "text/javascript";
    http.Get(std::string("/") + file, [=](const httplib::Request&, httplib::Response& res) {
      res.set_content(read_file(ui / file), type);
    });
  }
  http.Post(R"(/api/(\w+))", [&](const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1];
    Record answer = safe(name, [&]() -> Record {
      if (name == "scan_phone_start") {
        std::lock_guard hold(session.lock);
        return scan_phone_start(session.phone, session.pieces(), options);
      }
      if (name == "scan_phone_stop") {
        std::unique_ptr<PhoneLink> taken;
        {
          std::lock_guard hold(session.lock);
          taken = std::move(session.phone);
        }
        return scan_phone_stop(taken);
      }
      std::lock_guard hold(session.lock);
      bool running = session.phone && session.phone->running();
      return Record{{"pages", Record::array()},
                    {"phone", {{"running", running}, {"uploads", session.phone ? session.phone->uploads() : 0}}}};
    });
    res.set_content(dump_record(answer), "application/json");
  });
  int port = http.bind_to_any_port("127.0.0.1");
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  std::thread serving([&] { http.listen_after_bind(); });
  std::printf("phone stub on http://127.0.0.1:%d/index.html\n", port);
  std::fflush(stdout);
  while (!stop) pause();
  http.stop();
  serving.join();
  std::unique_ptr<PhoneLink> last = std::move(session.phone);
  return 0;
}

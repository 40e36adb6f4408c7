// A 25 MiB photo uploaded over loopback by curl: to the phone server (route, framing and
// header checks, the owner-only file written, handed to a tray that only counts it) against
// a plain cpp-httplib handler that reads the body into memory. Not run by CI.
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/bench_util.h"
#include "scan/phone/phone_server.h"
#include "tests/support/phone_tray.h"
#include "tests/support/temp_dir.h"

using namespace oz::bench;

int main() {
  oz::test::TempDir dir("bench-phone"), folder("bench-phone-tray");
  std::string photo = oz::test::jpeg_photo(640, 480);
  photo.resize(25u << 20, '\0');  // a full-size upload whose header is a real JPEG's
  auto file = dir / "photo.jpg";
  oz::test::write_bytes(file, photo);

  int accepted = 0;
  oz::PhoneServerOptions options;
  options.loopback_host = "127.0.0.1";
  oz::PhoneServer server({folder.path(),
                          [&](const std::filesystem::path& p) {
                            ++accepted;
                            std::filesystem::remove(p);
                          },
                          [&] { return accepted; }, nullptr},
                         options);

  httplib::Server plain;
  size_t plain_bytes = 0;
  plain.Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
    plain_bytes = req.body.size();
    res.set_content(R"({"ok":true})", "application/json");
  });
  int port = plain.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { plain.listen_after_bind(); });

  auto curl = [&](const std::string& url) {
    run({"curl", "-s", "-f", "-o", "/dev/null", "-H", "Content-Type: image/jpeg", "--data-binary", "@" + file.string(), url});
  };
  const int kRuns = 9;
  curl(server.url() + "upload");  // warm both
  curl("http://127.0.0.1:" + std::to_string(port) + "/upload");
  double ours = median_ms(kRuns, [&] { curl(server.url() + "upload"); });
  double theirs = median_ms(kRuns, [&] { curl("http://127.0.0.1:" + std::to_string(port) + "/upload"); });
  std::printf("%-34s %9.1f ms   plain %9.1f ms   ratio %5.2f   (curl --data-binary @25MiB to a cpp-httplib handler)\n",
              "25 MiB photo upload, loopback", ours, theirs, ours / theirs);
  std::printf("accepted %d of %d, plain handler read %zu bytes\n", accepted, kRuns + 1, plain_bytes);
  plain.stop();
  serving.join();
  return accepted == kRuns + 1 ? 0 : 1;
}

// An update service on loopback: version documents and downloads as a good service and
// broken ones serve them. The download is `payload` (by default seeded bytes of the given size,
// made as they are sent, so even a large one takes no memory).
//
//   /v/good          {version, url "notes.html" (relative), file /d/good, sha256, size, notes}
//   /v/not-json      text that isn't JSON          /v/html   an HTML page
//   /v/big           a 70 KB JSON object           /v/array  JSON that isn't an object
//   /v/mac           mac_ keys beside other plain keys      /v/mac-no-url  mac_ keys without mac_url
//   /v/file/<kind>   the good document naming /d/<kind> as its download
//   /d/good          the payload                   /d/more   the payload and one byte more
//   /d/half          half of it, then the connection drops
//   /d/other         as many other bytes           /d/stall  a first piece, then silence
//   /d/redirect      302 to the good download over plain http
//   anything else    404
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace oz::test {

class FakeUpdate {
 public:
  explicit FakeUpdate(uint64_t payload_size = 300000, std::optional<std::string> payload = std::nullopt);
  ~FakeUpdate();
  FakeUpdate(const FakeUpdate&) = delete;
  FakeUpdate& operator=(const FakeUpdate&) = delete;

  std::string url(const std::string& path) const;  // http://127.0.0.1:<port><path>
  std::string sha256() const;                      // of the payload
  uint64_t size() const;
  std::string version = "9.0.0";  // what the documents announce
  std::string notes = "Faster pages.";
  int requests() const;                         // every request so far
  int requests(const std::string& path) const;  // those of one path

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The seeded bytes of a payload, from `offset` on.
std::string payload_bytes(uint64_t offset, size_t length);

}  // namespace oz::test

// The bridge part for scanning paper (owner "ScanMixin"): the one scan session of the whole
// application and the page calls of the tray, the scanner and the PDF.
#pragma once

#include <memory>
#include <mutex>

#include "scan/tray/sane_scan.h"
#include "scan/tray/session.h"

namespace oz {

class Bridge;

namespace scan {

struct ScanSetup {
  PhoneFactory phone;  // none: photos from a phone can't be received
  SaneSetup sane;
  std::filesystem::path temp = std::filesystem::temp_directory_path();  // where session folders go
};

// The application's scan session slot: none, or one open session.
class ScanTray {
 public:
  explicit ScanTray(ScanSetup setup) : setup_(std::move(setup)) {}
  ~ScanTray() { stop(); }
  ScanTray(const ScanTray&) = delete;
  ScanTray& operator=(const ScanTray&) = delete;

  // The open session; a new one when there is none and `create`, else UserError START_FIRST.
  std::shared_ptr<Session> session(bool create);
  // Closes the open session (if any) and opens a new, empty one.
  std::shared_ptr<Session> start();
  // Closes the open session (if any) and forgets it.
  void stop();

  const ScanSetup& setup() const { return setup_; }

 private:
  std::shared_ptr<Session> open_new();

  ScanSetup setup_;
  std::mutex lock_;
  std::shared_ptr<Session> current_;
};

}  // namespace scan

// Adds the scan calls; the returned tray is shared with the calls of the phone server. Clears
// the scan folders that an earlier run left behind and closes the open session at quit.
std::shared_ptr<scan::ScanTray> add_scan_part(Bridge& bridge, scan::ScanSetup setup);
std::shared_ptr<scan::ScanTray> add_scan_part(Bridge& bridge);  // the system's scanner and the phone server

}  // namespace oz

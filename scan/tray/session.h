// One scan session: the tray of page pictures in a private folder, the scanner's state, the
// phone upload server and the notice for the page. Safe to use from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/record.h"
#include "scan/phone_link.h"
#include "scan/tray/scan_folder.h"

namespace oz::scan {

inline constexpr int MAX_PAGES = 200;
inline constexpr int THUMB_PX = 220;

inline constexpr const char* START_FIRST = "Start a scan first.";
inline constexpr const char* TRAY_FULL = "That's 200 pages already - make this PDF first, then scan the rest.";
inline constexpr const char* PAGE_GONE = "That page isn't in the tray any more.";
inline constexpr const char* UNKNOWN_ACTION = "Unknown page action.";
inline constexpr const char* SESSION_OVER = "That scan has ended - start a new one.";

// Lower-case hexadecimal digits from the system's random source (at most 32).
std::string random_hex(int digits);

// The scanner's state ("idle", "running", "done", "cancelled", "nodevice", "error") and its
// last sentence; always replaced as a whole.
struct ScannerRecord {
  std::string state = "idle";
  std::optional<std::string> error;
};

// A page as the PDF writer needs it, copied out of the tray.
struct PageCopy {
  std::string id;
  std::filesystem::path path;
  int rot = 0;
};

// Makes the phone upload server for a session: its folder, how it hands over a photo and how
// it tells that it stopped itself.
using PhoneFactory = std::function<std::shared_ptr<PhoneLink>(PhoneTray tray)>;

class Session : public std::enable_shared_from_this<Session> {
 public:
  explicit Session(PhoneFactory phone = {},
                   const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // Puts the picture at the end of the tray (reading all of it first) and answers its page
  // info. UserError when the tray is full or the session closed; PictureUnreadable when the
  // file is not a picture that can be read.
  Record add(const std::filesystem::path& picture, const std::string& source);

  // Stops the phone server and deletes the folder with every picture. Idempotent.
  void close();

  // The tray for the page: thumbnails only for pages whose key isn't in `known`. A final
  // scanner state is reported once, then it is idle again.
  Record status(const std::set<std::string>& known);

  // rotate, delete or move a page; answers the status with every key counted as known.
  Record page_action(const std::string& op, const std::string& page_id, const Record& arg);

  std::vector<PageCopy> pages() const;

  // Marks the scanner running; false when a scan runs already (or the session closed).
  bool claim_scanner();
  void set_scanner(ScannerRecord record);

  // The phone server's address, starting the server when none runs; clears the notice.
  std::string start_phone();
  void stop_phone();

 private:
  struct Page {
    std::string id;
    std::filesystem::path path;
    std::string source;
    int rot = 0;
    int w = 0, h = 0;
    std::map<int, std::string> thumbnails;  // per rotation
  };
  static Record info(const Page& page);
  Page* find(const std::string& id);
  std::string new_id() const;

  PhoneFactory phone_factory_;
  ScanFolder folder_;
  const std::filesystem::path dir_;

  mutable std::mutex lock_;
  bool closed_ = false;
  std::vector<Page> pages_;
  ScannerRecord scanner_;
  std::shared_ptr<PhoneLink> phone_;
  std::optional<std::string> notice_;
};

}  // namespace oz::scan

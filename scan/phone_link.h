// What the scan tray needs of the phone upload server, so the tray and the server can be
// built and tested apart.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace oz {

class PhoneLink {
 public:
  virtual ~PhoneLink() = default;
  virtual bool running() const = 0;
  virtual int uploads() const = 0;  // photos accepted so far
  virtual std::string url() const = 0;
  virtual void stop() = 0;          // idempotent; joins the server's threads
};

// Hands an accepted photo (a file the server wrote in the session folder) to the tray.
// Throws UserError with the tray's sentence when the tray refuses it (the server then
// deletes the file).
using AddPhoto = std::function<void(const std::filesystem::path& photo)>;

// Called once when the server stopped itself (idle), with the sentence for the page.
using PhoneStopped = std::function<void(const std::string& notice)>;

// What the server gets of the tray it feeds.
struct PhoneTray {
  std::filesystem::path folder;  // where accepted photos are written
  AddPhoto add;
  std::function<int()> pages;    // pages now in the tray, for the phone's answer
  PhoneStopped stopped;
};

}  // namespace oz

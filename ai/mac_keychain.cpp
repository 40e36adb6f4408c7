#include "ai/mac_keychain.h"

namespace oz::ai::mac_keychain {

std::string words(int status) {
  switch (status) {
    case -128: return "the request was cancelled";
    case -25293: return "the Keychain password wasn't accepted";
    case -25308: return "the Keychain is locked";
  }
  return "";
}

namespace {
std::string message(int status, const std::string& action) {
  std::string w = words(status);
  return "Keychain " + action + " failed: " + (w.empty() ? "error " + std::to_string(status) : w);
}
}  // namespace

KeychainError::KeychainError(int status, const std::string& action)
    : std::runtime_error(message(status, action)), status(status) {
  std::string w = words(status);
  reason = w.empty() ? "the Keychain said no" : w;
}

std::optional<std::string> get(const std::string&) { throw KeychainError(UNIMPLEMENTED, "read"); }

void set(const std::string&, const std::string&, const std::string&, const std::string&) {
  throw KeychainError(UNIMPLEMENTED, "save");
}

void remove(const std::string&) { throw KeychainError(UNIMPLEMENTED, "delete"); }

}  // namespace oz::ai::mac_keychain

// The macOS Keychain's interface, kept on every system so the personal-details store and the
// secret store read the same names. This build has no Keychain (IS_MAC is false): every
// operation is refused with errSecUnimplemented.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "base/safe.h"

namespace oz::ai::mac_keychain {

using oz::IS_MAC;
inline constexpr const char* ACCOUNT = "Kavrin";
inline constexpr int NOT_FOUND = -25300;
inline constexpr int UNIMPLEMENTED = -4;

// The plain words of a status, or empty when it has none of its own.
std::string words(int status);

struct KeychainError : std::runtime_error {
  // action: "read", "save" or "delete".
  KeychainError(int status, const std::string& action);
  int status;
  std::string reason;  // the plain words, else "the Keychain said no"
};

// The saved bytes; none when nothing is saved.
std::optional<std::string> get(const std::string& service);
void set(const std::string& service, const std::string& bytes, const std::string& label = "",
         const std::string& comment = "");
void remove(const std::string& service);

}  // namespace oz::ai::mac_keychain

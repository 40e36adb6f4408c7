// Saved secrets (service keys and the relay code), never in settings.json: a plain file per
// name in the folder KAVRIN_SECRETS_DIR names, else the Secret Service (the system keyring).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace oz::ai {

inline constexpr const char* SECRET_PREFIX = "Kavrin/ai/";

// Printable ASCII without white space: only such a secret may go into a request header.
bool valid_secret(std::string_view secret);

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The saved text, or none (nothing saved, or the store can't be read).
  virtual std::optional<std::string> get(const std::string& name) = 0;
  // Saves or replaces; throws UserError with a sentence when the store refuses.
  virtual void set(const std::string& name, const std::string& value) = 0;
  // Removes; nothing saved is fine.
  virtual void remove(const std::string& name) = 0;
  // Where secrets go, for the status: "in the system keyring".
  virtual std::string place() const = 0;
};

// One file "<name>.key" per secret (the name lower-cased, other characters than a-z, 0-9, "_"
// and "-" as "_"), folder 0700, files 0600 written through a temporary file; symlinks refused.
std::unique_ptr<SecretStore> folder_store(std::filesystem::path folder);
std::string secret_file_name(const std::string& name);

// The Secret Service through libsecret: service "Kavrin/ai/"+name, account "Kavrin".
std::unique_ptr<SecretStore> keyring_store();

// The application's one store, chosen once from the environment at its first use.
SecretStore& secrets();

}  // namespace oz::ai

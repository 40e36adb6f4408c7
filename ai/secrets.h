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

// A record saved under a full name of its own rather than as a key: a file in the secrets
// folder, or a keyring item with its own service (account "Kavrin") and label.
struct SecretEntry {
  std::string file;     // "mydetails.json"
  std::string service;  // "Kavrin/mydetails"
  std::string label;    // shown by the keyring's own tools
  std::string what;     // "your details", for the sentence when no keyring answers
};

// What reading an entry found: its text, nothing stored (both empty), or the store's refusal.
struct EntryRead {
  std::optional<std::string> text;
  std::optional<std::string> refused;  // the store's reason
  bool locked = false;                 // something is saved, behind a keyring that stays locked
  bool unanswered = false;             // no keyring answered: what it holds is unknown
};

// The sentence for a keyring that is locked and wasn't unlocked when asked.
inline constexpr const char* KEYRING_LOCKED = "Your keyring is locked - unlock it and try again.";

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
  // Where they were removed from: "from the system keyring".
  virtual std::string place_from() const = 0;

  // Unlike `get`, a read tells nothing stored from a refusal; a write throws UserError, and
  // so does a removal the store doesn't confirm. A locked keyring is asked to unlock first.
  virtual EntryRead read_entry(const SecretEntry& entry) = 0;
  virtual void write_entry(const SecretEntry& entry, const std::string& text) = 0;
  virtual void remove_entry(const SecretEntry& entry) = 0;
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

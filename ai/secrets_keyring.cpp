#include <libsecret/secret.h>

#include "ai/mac_keychain.h"
#include "ai/secrets.h"
#include "base/errors.h"
#include "base/log.h"
#include "shell/startup/brand.h"

namespace oz::ai {

namespace {

std::string no_keyring(const std::string& what) {
  return "No keyring answered on this PC, so " + what +
         " can't be saved. Start your desktop's keyring (for example GNOME Keyring) and try again.";
}

// No session bus or no Secret Service on it: nothing can have been stored there.
bool no_keyring_answered(const GError* error) {
  return error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR;
}

const SecretSchema* schema() {
  static const SecretSchema s = {"org.kavrin.Secret",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// libsecret keeps one connection and session for the process; a keyring that stopped and
// started again would refuse that old session, so every call opens a fresh one.
void reconnect() { secret_service_disconnect(); }

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
  // The system's words; never a secret.
  std::string text() const { return error && error->message ? error->message : "unknown"; }
};

class KeyringStore : public SecretStore {
 public:
  std::optional<std::string> get(const std::string& name) override {
    reconnect();
    ErrorHolder e;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &e.error, "service", service(name).c_str(),
                                               "account", mac_keychain::ACCOUNT, nullptr);
    if (e.error) {
      log().warning("keyring read " + name + ": " + e.text());
      return std::nullopt;
    }
    if (!found) return std::nullopt;
    std::string value(found);
    secret_password_free(found);
    return value;
  }

  void set(const std::string& name, const std::string& value) override {
    reconnect();
    ErrorHolder e;
    std::string label = name == "relay" ? brand().name + " - " + brand().ai_name + " code"
                                        : brand().name + " - " + name + " key";
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                             nullptr, &e.error, "service", service(name).c_str(), "account",
                                             mac_keychain::ACCOUNT, nullptr);
    if (!ok || e.error) {
      log().warning("keyring save " + name + ": " + e.text());
      throw UserError(no_keyring("the key"));
    }
  }

  EntryRead read_entry(const SecretEntry& entry) override {
    reconnect();
    ErrorHolder e;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &e.error, "service", entry.service.c_str(),
                                               "account", mac_keychain::ACCOUNT, nullptr);
    if (e.error) {
      log().warning("keyring read " + entry.service + ": " + e.text());
      if (no_keyring_answered(e.error)) return {};
      return {std::nullopt, e.text()};
    }
    if (!found) return {};
    std::string text(found);
    secret_password_free(found);
    return {text, std::nullopt};
  }

  void write_entry(const SecretEntry& entry, const std::string& text) override {
    reconnect();
    ErrorHolder e;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, entry.label.c_str(), text.c_str(),
                                             nullptr, &e.error, "service", entry.service.c_str(), "account",
                                             mac_keychain::ACCOUNT, nullptr);
    if (!ok || e.error) {
      log().warning("keyring save " + entry.service + ": " + e.text());
      throw UserError(no_keyring(entry.what));
    }
  }

  void remove_entry(const SecretEntry& entry) override {
    reconnect();
    ErrorHolder e;
    secret_password_clear_sync(schema(), nullptr, &e.error, "service", entry.service.c_str(), "account",
                               mac_keychain::ACCOUNT, nullptr);
    if (e.error) {
      log().warning("keyring delete " + entry.service + ": " + e.text());
      // Deleted only once the keyring says so: one that didn't answer may still hold it.
      throw UserError("The system keyring wouldn't delete " + entry.what + " (" + e.text() + "). Try again.");
    }
  }

  void remove(const std::string& name) override {
    reconnect();
    ErrorHolder e;
    secret_password_clear_sync(schema(), nullptr, &e.error, "service", service(name).c_str(), "account",
                               mac_keychain::ACCOUNT, nullptr);
    if (e.error) log().warning("keyring delete " + name + ": " + e.text());
  }

  std::string place() const override { return "in the system keyring"; }
  std::string place_from() const override { return "from the system keyring"; }

 private:
  static std::string service(const std::string& name) { return SECRET_PREFIX + name; }
};

}  // namespace

std::unique_ptr<SecretStore> keyring_store() { return std::make_unique<KeyringStore>(); }

}  // namespace oz::ai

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

std::string no_default_keyring(const std::string& what) {
  return "A keyring runs on this PC but has no default keyring to save " + what +
         " in. Make one in your desktop's passwords app (for example Passwords and Keys) and try again.";
}

// The keyring's own refusal of a locked collection or item, sent over D-Bus.
bool locked_refusal(const GError* error) {
  gchar* name = g_dbus_error_get_remote_error(error);
  bool locked = name && std::string(name) == "org.freedesktop.Secret.Error.IsLocked";
  g_free(name);
  return locked;
}

// No session bus or no Secret Service on it: nothing can have been stored there.
bool no_keyring_answered(const GError* error) {
  return (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) && !locked_refusal(error);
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

struct ObjectList {
  GList* list = nullptr;
  ~ObjectList() { g_list_free_full(list, g_object_unref); }
  bool any_locked() const {
    for (GList* l = list; l; l = l->next)
      if (secret_item_get_locked(SECRET_ITEM(l->data))) return true;
    return false;
  }
};

struct ServiceRef {
  SecretService* service = nullptr;
  ~ServiceRef() {
    if (service) g_object_unref(service);
  }
};

// What the keyring holds under one service name.
enum class Held { nothing, open, locked, no_answer, refused };

struct Holding {
  Held held = Held::nothing;
  std::string error;  // the system's words, for the log
};

// Asks the keyring to unlock these objects: its own password prompt where the desktop has
// one. Whether all of them are unlocked now.
bool unlock(SecretService* service, GList* objects) {
  ErrorHolder e;
  ObjectList unlocked;
  gint n = secret_service_unlock_sync(service, objects, nullptr, &unlocked.list, &e.error);
  if (e.error) log().warning("keyring unlock: " + e.text());
  return !e.error && n == gint(g_list_length(objects));
}

// Locked items are found too (their secrets can't be read): a locked keyring is asked to
// unlock, and one that stays locked is never taken for one that holds nothing.
Holding holding(const std::string& service_name) {
  ServiceRef s;
  ErrorHolder e;
  s.service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e.error);
  ObjectList items;
  if (!e.error) {
    GHashTable* attributes = secret_attributes_build(schema(), "service", service_name.c_str(), "account",
                                                     mac_keychain::ACCOUNT, nullptr);
    items.list = secret_service_search_sync(s.service, schema(), attributes, SECRET_SEARCH_ALL, nullptr, &e.error);
    g_hash_table_unref(attributes);
  }
  if (e.error) return {no_keyring_answered(e.error) ? Held::no_answer : Held::refused, e.text()};
  if (!items.list) return {};
  if (items.any_locked() && !unlock(s.service, items.list)) return {Held::locked, ""};
  return {Held::open, ""};
}

// The collection new items go to, when it is locked and stays locked when asked to unlock.
bool default_collection_locked() {
  ServiceRef s;
  ErrorHolder e;
  s.service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e.error);
  if (e.error) return false;  // the store itself says what went wrong
  SecretCollection* collection =
      secret_collection_for_alias_sync(s.service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &e.error);
  if (!collection) return false;
  bool locked = secret_collection_get_locked(collection);
  ObjectList one;
  one.list = g_list_append(nullptr, collection);  // the list holds the reference now
  return locked && !unlock(s.service, one.list);
}

// A keyring that answers with no collection behind the default alias (none made yet, and no
// prompt here to make one when saving asked): new items have nowhere to go.
bool default_collection_missing() {
  ServiceRef s;
  ErrorHolder e;
  s.service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e.error);
  if (e.error) return false;
  SecretCollection* collection =
      secret_collection_for_alias_sync(s.service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &e.error);
  if (collection) g_object_unref(collection);
  return !collection && !e.error;
}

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
    if (default_collection_locked()) throw UserError(KEYRING_LOCKED);
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                             nullptr, &e.error, "service", service(name).c_str(), "account",
                                             mac_keychain::ACCOUNT, nullptr);
    if (!ok || e.error) {
      log().warning("keyring save " + name + ": " + e.text());
      if (e.error && locked_refusal(e.error)) throw UserError(KEYRING_LOCKED);
      if (default_collection_missing()) throw UserError(no_default_keyring("the key"));
      throw UserError(no_keyring("the key"));
    }
  }

  EntryRead read_entry(const SecretEntry& entry) override {
    reconnect();
    Holding held = holding(entry.service);
    if (held.held == Held::locked) return {std::nullopt, std::nullopt, true};
    if (held.held == Held::nothing) return {};
    if (held.held == Held::no_answer) {
      log().warning("keyring read " + entry.service + ": " + held.error);
      return {std::nullopt, std::nullopt, false, true};
    }
    if (held.held == Held::refused) {
      log().warning("keyring read " + entry.service + ": " + held.error);
      return {std::nullopt, held.error};
    }
    ErrorHolder e;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &e.error, "service", entry.service.c_str(),
                                               "account", mac_keychain::ACCOUNT, nullptr);
    if (e.error) {
      log().warning("keyring read " + entry.service + ": " + e.text());
      if (no_keyring_answered(e.error)) return {std::nullopt, std::nullopt, false, true};
      return {std::nullopt, e.text()};
    }
    if (!found) return {};
    std::string text(found);
    secret_password_free(found);
    return {text, std::nullopt};
  }

  void write_entry(const SecretEntry& entry, const std::string& text) override {
    reconnect();
    if (default_collection_locked() || holding(entry.service).held == Held::locked) throw UserError(KEYRING_LOCKED);
    ErrorHolder e;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, entry.label.c_str(), text.c_str(),
                                             nullptr, &e.error, "service", entry.service.c_str(), "account",
                                             mac_keychain::ACCOUNT, nullptr);
    if (!ok || e.error) {
      log().warning("keyring save " + entry.service + ": " + e.text());
      if (e.error && locked_refusal(e.error)) throw UserError(KEYRING_LOCKED);
      if (default_collection_missing()) throw UserError(no_default_keyring(entry.what));
      if (e.error && !no_keyring_answered(e.error))
        throw UserError("The system keyring wouldn't save " + entry.what + ". Try again.");
      throw UserError(no_keyring(entry.what));
    }
  }

  // Deleted only once the keyring, searched again, holds nothing under the name: a keyring
  // that didn't answer, or a locked one, may still hold it.
  void remove_entry(const SecretEntry& entry) override {
    reconnect();
    const std::string refused = "The system keyring wouldn't delete " + entry.what + ". Try again.";
    Holding held = holding(entry.service);
    if (held.held == Held::nothing) return;
    if (held.held == Held::locked) throw UserError(KEYRING_LOCKED);
    if (held.held == Held::no_answer || held.held == Held::refused) {
      log().warning("keyring delete " + entry.service + ": " + held.error);
      if (held.held == Held::refused) throw UserError(refused);
      throw UserError("No keyring answered on this PC, so " + entry.what +
                      " weren't deleted. Start your desktop's keyring (for example GNOME Keyring) and try again.");
    }
    ErrorHolder e;
    secret_password_clear_sync(schema(), nullptr, &e.error, "service", entry.service.c_str(), "account",
                               mac_keychain::ACCOUNT, nullptr);
    if (e.error) log().warning("keyring delete " + entry.service + ": " + e.text());
    Holding after = holding(entry.service);
    if (after.held == Held::locked) throw UserError(KEYRING_LOCKED);
    if (after.held != Held::nothing) throw UserError(refused);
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

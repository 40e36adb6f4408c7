/*
 * Keeps the details as one JSON text in the secret store. Loading and saving both go through tidy,
 * so the record has each known key as text and a custom list in either direction. A store that
 * can't be read makes load_details throw, which keeps that case apart from an entry that was never
 * saved.
 */
#include "ai/secrets.h"
#include "base/errors.h"
#include "base/log.h"
#include "forms/details.h"
#include "shell/startup/brand.h"

namespace oz::forms {

namespace {

// Loading, saving and removing all use this one entry; with other names here, details saved
// earlier would no longer be found.
ai::SecretEntry entry() {
  return {"mydetails.json", "Kavrin/mydetails", brand().name + " - My details", "your details"};
}

// Only the known keys, each as text, and custom items with both parts.
Record tidy(const Record& raw) {
  Record out = Record::object();
  for (const DetailField& f : FIELDS) {
    auto it = raw.find(f.key);
    out[f.key] = it != raw.end() && it->is_string() ? it->get<std::string>() : std::string();
  }
  Record custom = Record::array();
  auto it = raw.find("custom");
  if (it != raw.end() && it->is_array())
    for (const Record& item : *it)
      if (item.is_object() && item.value("label", Record()).is_string() && item.value("value", Record()).is_string())
        custom.push_back({{"label", item["label"]}, {"value", item["value"]}});
  out["custom"] = custom;
  return out;
}

}  // namespace

Record load_details() {
  ai::EntryRead read = ai::secrets().read_entry(entry());
  // Never "nothing saved": the details may well be there, behind the lock.
  if (read.locked) throw UserError("Your saved details can't be read now - your keyring is locked. Unlock it and try again.");
  if (read.unanswered)
    throw UserError("Your saved details can't be read now - no keyring answered on this PC. Start your desktop's "
                    "keyring (for example GNOME Keyring) and try again.");
  if (read.refused)
    throw UserError("The system keyring didn't let " + brand().name + " read your saved details (" +
                    *read.refused + ").");
  // No text means nothing is stored yet, and the caller gets a complete record of empty values.
  if (!read.text) return tidy(Record::object());
  // Parsing is set not to throw, so damaged text is logged and read as empty.
  Record raw = Record::parse(*read.text, nullptr, false);
  if (!raw.is_object()) {
    log().warning("could not read my details");
    raw = Record::object();
  }
  return tidy(raw);
}

// Non-ASCII characters are written as escapes. Invalid UTF-8 would make dump throw; details_set
// has already repaired its text by then.
void save_details(const Record& record) { ai::secrets().write_entry(entry(), tidy(record).dump(-1, ' ', true)); }

void remove_details() { ai::secrets().remove_entry(entry()); }

std::string details_where() { return ai::secrets().place(); }
std::string details_where_from() { return ai::secrets().place_from(); }

}  // namespace oz::forms

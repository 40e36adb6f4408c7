// My details: the person's own name, contact, address, numbers and work, kept in the secret
// store (never in the settings) and used to fill forms.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "base/record.h"

namespace oz::forms {

struct DetailField {
  const char* key;
  const char* label;
  const char* group;
  bool sensitive;
};

extern const std::array<DetailField, 18> FIELDS;

// The 18 keys, then full_name, address and today with their labels: the vocabulary of matching.
struct Described {
  std::string key, label;
};
const std::vector<Described>& describe();
bool is_described(const std::string& key);
Record describe_record();

// The stored record: each of the 18 keys, and `custom` [{label, value}]. Empty when none is
// stored; a refusal of the store throws its sentence.
Record load_details();
void save_details(const Record& record);
void remove_details();
bool any_detail(const Record& record);

// "in the system keyring", "in the secrets folder".
std::string details_where();
std::string details_where_from();

// The page calls.
Record details_get();
Record details_set(const Record& details, const Record& custom);
Record details_clear();

}  // namespace oz::forms

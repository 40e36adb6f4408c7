/*
 * Holds the fixed table of details and derives from it the vocabulary used for matching.
 * describe() builds its list once from FIELDS and adds three keys that are not in the table, so
 * those can be matched but are not fields of the record. A field added to the table joins the
 * vocabulary by itself.
 */
#include "forms/details.h"

namespace oz::forms {

// The size is part of the type and also stands in the header. With fewer rows than that, the rest
// would have null keys, which the loops over FIELDS can't take.
const std::array<DetailField, 18> FIELDS = {{
    {"title", "Title (Mr, Mrs, Ms, Dr…)", "Name", false},
    {"first_name", "First name", "Name", false},
    {"middle_name", "Middle name(s)", "Name", false},
    {"last_name", "Surname", "Name", false},
    {"date_of_birth", "Date of birth", "Name", true},
    {"email", "Email", "Contact", false},
    {"phone", "Phone", "Contact", false},
    {"mobile", "Mobile", "Contact", false},
    {"address_line1", "Address line 1", "Address", false},
    {"address_line2", "Address line 2", "Address", false},
    {"town", "Town or city", "Address", false},
    {"county", "County / state", "Address", false},
    {"postcode", "Postcode", "Address", false},
    {"country", "Country", "Address", false},
    {"ni_number", "National Insurance number", "Numbers", true},
    {"nhs_number", "NHS number", "Numbers", true},
    {"employer", "Employer", "Work", false},
    {"job_title", "Job title", "Work", false},
}};

const std::vector<Described>& describe() {
  static const std::vector<Described> all = [] {
    std::vector<Described> out;
    for (const DetailField& f : FIELDS) out.push_back({f.key, f.label});
    out.push_back({"full_name", "Full name"});
    out.push_back({"address", "Full address"});
    out.push_back({"today", "Today's date"});
    return out;
  }();
  return all;
}

// Compares exactly, capitals included; an empty key or "none" gives false.
bool is_described(const std::string& key) {
  for (const Described& d : describe())
    if (d.key == key) return true;
  return false;
}

Record describe_record() {
  Record out = Record::object();
  for (const Described& d : describe()) out[d.key] = d.label;
  return out;
}

bool any_detail(const Record& record) {
  for (const DetailField& f : FIELDS)
    if (!record.value(f.key, std::string()).empty()) return true;
  return false;
}

}  // namespace oz::forms

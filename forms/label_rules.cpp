/*
 * Decides which saved detail a label asks for. A label is first brought to normal_form, and the
 * patterns are written for that form: lower case, with single spaces. match_label then tries the
 * skip list, which beats every rule, and after it the rules in order, the first hit giving the
 * key.
 */
#include "forms/label_rules.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <utility>
#include <vector>

#include "forms/pattern.h"

namespace oz::forms {

namespace {

const Pattern& skip() {
  static const Pattern p("signature|signed by|office use|official use|reference|\\bref\\b|\\bpolicy\\b|\\baccount\\b|for staff");
  return p;
}

const std::vector<std::pair<std::string, Pattern>>& rules() {
  // Order matters, as the first match wins: "mobile phone" must reach "mobile" before "phone". A
  // new rule belongs ahead of any broader one that would also match its labels.
  static const std::vector<std::pair<std::string, Pattern>> all = [] {
    std::vector<std::pair<std::string, Pattern>> r;
    auto add = [&](const char* key, const char* expression) { r.emplace_back(key, Pattern(expression)); };
    add("ni_number", "national insurance|\\bni (no|number)\\b|\\bnino\\b");
    add("nhs_number", "\\bnhs (no|number)\\b");
    // "D.O.B." arrives here as "d o b", its dots having become spaces.
    add("date_of_birth", "date of birth|\\bdob\\b|\\bd o b\\b|birth ?date|\\bborn\\b");
    add("email", "\\be ?mail\\b");
    add("mobile", "\\bmobile\\b|\\bcell\\b");
    add("phone", "\\b(tele)?phone\\b|\\btel\\b|contact (no|number)|daytime number");
    add("postcode", "post ?code|postal code|\\bzip\\b");
    add("address_line2", "address (line )?2\\b");
    add("address_line1", "address (line )?1\\b|\\bstreet\\b|house (name|number)");
    // Anchored at both ends, so that "address of employer" falls through to "employer" rather than
    // getting the home address.
    add("address", "^(home |your |current |postal )?address$");
    add("town", "\\btown\\b|\\bcity\\b");
    add("county", "\\bcounty\\b|\\bstate\\b|\\bprovince\\b");
    add("country", "\\bcountry\\b");
    add("first_name", "first name|forename|given name|christian name");
    add("middle_name", "middle name");
    add("last_name", "surname|last name|family name");
    add("full_name", "full name|^(your |applicant'?s? |print |printed )?name( in full)?$|name of applicant|print name");
    add("title", "^title$|mr ?/ ?mrs|salutation");
    add("employer", "\\bemployer\\b|company name|name of employer");
    add("job_title", "occupation|job title|\\bposition\\b");
    add("today", "^date$|date signed|today'?s date|^dated?$");
    return r;
  }();
  return all;
}

bool is_mark(UChar32 c) {
  // The slash and the apostrophe aren't among them: the patterns for "mr/mrs" and "today's date"
  // and the date patterns in format_date need them kept.
  switch (c) {
    case '_': case '-': case 0x2013: case 0x2014: case '.': case ':': case '*': case '(': case ')': case '[': case ']':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string normal_form(const std::string& label) {
  icu::UnicodeString lower = icu::UnicodeString::fromUTF8(label);
  lower.toLower();
  icu::UnicodeString out;
  bool space = false;
  for (int32_t i = 0; i < lower.length();) {
    UChar32 c = lower.char32At(i);
    // Steps by whole code points, as a character outside the basic plane takes two UTF-16 units.
    i += U16_LENGTH(c);
    if (is_mark(c) || u_isUWhiteSpace(c)) {
      space = true;
      continue;
    }
    // A space is written only once a further character follows, and never first, which trims both
    // ends and collapses runs: " First  name:" gives "first name".
    if (space && !out.isEmpty()) out.append(UChar32(' '));
    space = false;
    out.append(c);
  }
  std::string text;
  out.toUTF8String(text);
  return text;
}

std::optional<std::string> match_label(const std::string& label) {
  std::string n = normal_form(label);
  // A label of nothing but marks, such as "____:", is empty by now and matches nothing.
  if (n.empty() || skip().found_in(n)) return std::nullopt;
  for (const auto& [key, pattern] : rules())
    if (pattern.found_in(n)) return key;
  return std::nullopt;
}

bool never_filled(const std::string& label) { return skip().found_in(normal_form(label)); }

std::string name_as_words(const std::string& field_name) {
  std::string out;
  for (size_t i = 0; i < field_name.size(); ++i) {
    char c = field_name[i];
    if (c == '_') {
      out += ' ';
      continue;
    }
    // Only a lower-case letter followed by a capital is split, so a run of capitals stays whole:
    // "applicantDOB" becomes "applicant DOB", which the date of birth rule finds.
    if (i > 0 && c >= 'A' && c <= 'Z' && field_name[i - 1] >= 'a' && field_name[i - 1] <= 'z') out += ' ';
    out += c;
  }
  return out;
}

}  // namespace oz::forms

#include "forms/pii_find.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "base/text.h"
#include "document/annots/removal/attached_files.h"
#include "document/mupdf/mu_context.h"
#include "forms/details.h"
#include "forms/fill_values.h"
#include "forms/pattern.h"
#include "forms/pii_checks.h"

namespace oz::forms {

namespace {

using ExtraTest = std::function<bool(const std::string& text, const std::string& line)>;

struct PiiPattern {
  const char* kind;
  const char* label;
  Pattern pattern;
  ExtraTest test;
  double conf;
};

bool digit_count_in(const std::string& text, size_t low, size_t high) {
  size_t n = digits_of(text).size();
  return n >= low && n <= high;
}

// One sign people write between the groups of a number: a space, a dash of any kind, a dot or a
// slash. A control character is a sign the font gave no meaning (pdfTeX's en dash without cmap).
const char* const SEPARATOR = R"([ \-./\x{01}-\x{1F}\x{A0}\x{2009}\x{2010}-\x{2014}\x{202F}\x{2212}])";

// The expression with every ~ standing for one separator.
std::string with_separators(const char* expression) {
  std::string out;
  for (const char* c = expression; *c; ++c) out += *c == '~' ? std::string(SEPARATOR) : std::string(1, *c);
  return out;
}

bool is_separator(const std::string& sign) {
  static const Pattern one(std::string("^") + SEPARATOR + "$");
  return one.found_in(sign);
}

// Digits run together or split by spaces and hyphens as anyone writes them; other signs only
// between groups of three or more digits, one sign throughout ("4111.1111.1111.1111"), so an
// identifier like 1.2.840.113549.1.1 isn't read as a card.
bool grouped_plainly(const std::string& text) {
  std::vector<std::string> signs;
  std::vector<size_t> groups{0};
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    size_t len = std::min(text.size() - i, size_t(b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : 4));
    std::string sign = text.substr(i, len);
    if (is_separator(sign)) {
      signs.push_back(sign);
      groups.push_back(0);
    } else {
      ++groups.back();
    }
    i += len;
  }
  bool plain = std::all_of(signs.begin(), signs.end(), [](const std::string& s) { return s == " " || s == "-"; });
  if (plain) return true;
  bool one_sign = std::all_of(signs.begin(), signs.end(), [&](const std::string& s) { return s == signs[0]; });
  return one_sign && std::all_of(groups.begin(), groups.end(), [](size_t n) { return n >= 3; });
}

ExtraTest line_has(const char* expression) {
  auto pattern = std::make_shared<Pattern>(expression);
  return [pattern](const std::string&, const std::string& line) { return pattern->found_in(line); };
}

const std::vector<PiiPattern>& patterns() {
  static const std::vector<PiiPattern> all = [] {
    std::vector<PiiPattern> p;
    auto add = [&](const char* kind, const char* label, const char* expression, ExtraTest test, double conf) {
      p.push_back({kind, label, Pattern(expression), std::move(test), conf});
    };
    // The domain ends in a dot and two or more letters: "dotsspace@1.5mu" is TeX, not an address.
    add("email", "Email address", R"((?i)[\w.+-]+@[\w-]+(?:\.[\w-]+)*\.\p{L}{2,}(?![\w-]))", nullptr, 0.95);
    add("card", "Card number", with_separators(R"((?i)\b(?:\d~?){13,19}\b)").c_str(),
        [](const std::string& t, const std::string&) {
          return digit_count_in(t, 13, 19) && luhn_ok(t) && grouped_plainly(t);
        },
        0.9);
    // Any letter case: the checksum keeps words that happen to have the shape out.
    add("iban", "Bank account (IBAN)", with_separators(R"((?i)\b[A-Z]{2}\d{2}(?:~?[A-Z0-9]{4}){2,7}(?:~?[A-Z0-9]{1,4})?\b)").c_str(),
        [](const std::string& t, const std::string&) { return iban_ok(t); }, 0.95);
    add("ni_number", "National Insurance number",
        with_separators(R"(\b(?!BG|GB|NK|KN|TN|NT|ZZ)[A-CEGHJ-PR-TW-Z][A-CEGHJ-NPR-TW-Z]~?\d{2}~?\d{2}~?\d{2}~?[A-D]\b)").c_str(),
        nullptr, 0.95);
    add("nhs_number", "NHS number", with_separators(R"((?i)(?<![\w])\d{3}~?\d{3}~?\d{4}(?![\w]))").c_str(),
        [](const std::string& t, const std::string&) { return nhs_ok(t); }, 0.85);
    add("sort_code", "Bank sort code", R"((?i)\b\d{2}([-.\x{2010}-\x{2013}])\d{2}\1\d{2}\b)",
        line_has(R"((?i)\bsort\b)"), 0.88);
    add("account", "Bank account number", R"((?i)\b\d{8}\b)", line_has(R"((?i)account|acc(t)?\b|a/c)"), 0.88);
    add("ssn", "US Social Security number", R"((?i)\b\d{3}([-\x{2010}-\x{2013}])\d{2}\1\d{4}\b)",
        [](const std::string& t, const std::string&) { return ssn_ok(t); }, 0.8);
    add("phone", "Phone number",
        // Standing alone: no digit or letter touches either end and no group of digits comes
        // before or after (not inside an order, serial or longer grouped number).
        R"((?i)(?<![\w+])(?<!\d[ -])(?:\+\d{1,3}(?:[ -]\d{1,4}){2,5}|(?:(?:\+|00)\d{1,3}[ -]?)?(?:\(?0\d{2,4}\)?[ -]?\d{3,4}[ -]?\d{3,4}|07\d{3} ?\d{6}|\(\d{3}\) ?\d{3}-\d{4}))(?![\w]|[ -]\d))",
        [](const std::string& t, const std::string&) { return digit_count_in(t, 10, 14); }, 0.8);
    add("postcode", "Postcode", R"(\b(?:GIR ?0AA|[A-PR-UWYZ][A-HK-Y]?\d[A-Z\d]? ?\d[ABD-HJLNP-UW-Z]{2})\b)", nullptr, 0.7);
    add("birth_date", "Date of birth",
        R"((?i)\b\d{1,2}[/.-]\d{1,2}[/.-]\d{2,4}\b|\b\d{1,2} (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]* \d{4}\b)",
        line_has(R"((?i)birth|\bdob\b|\bborn\b)"), 0.8);
    return p;
  }();
  return all;
}

std::string trimmed(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r\n"), b = text.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

// A saved value as a literal: every ASCII sign escaped, other characters as they are.
std::string literal(const std::string& value) {
  std::string out;
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && !std::isalnum(u)) out += '\\';
    out += c;
  }
  return out;
}

// The union of the words whose spans meet [start, end); none when no word does.
std::optional<Rect> span_rect(const PageLine& line, size_t start, size_t end) {
  std::optional<Rect> out;
  for (const LineWord& w : line.words) {
    if (w.start >= end || w.end <= start) continue;
    if (!out)
      out = w.rect;
    else
      *out = {std::min(out->x0, w.rect.x0), std::min(out->y0, w.rect.y0), std::max(out->x1, w.rect.x1),
              std::max(out->y1, w.rect.y1)};
  }
  return out;
}

// Every match `accept` takes, left to right, none overlapping the one before. A refused reading
// gives way to a shorter one or a later start: "BE68 5390 0754 7034 and more" is read without
// "and", and a card after a refused run of digits is still found.
template <class Take>
void each_match(const Pattern& pattern, const std::string& text, const Pattern::Accept& accept, Take take) {
  size_t from = 0;
  auto nonempty = [&](size_t first, size_t second) { return second > first && (!accept || accept(first, second)); };
  while (from <= text.size()) {
    auto span = pattern.span_from(text, from, nonempty);
    if (!span) break;
    take(span->first, span->second);
    from = span->second;
  }
}

// Whether the reading [start, end) of a line passes the pattern's own test.
Pattern::Accept passes(const PiiPattern& p, const std::string& line) {
  return [&p, &line](size_t start, size_t end) {
    std::string text = trimmed(line.substr(start, end - start));
    return !text.empty() && (!p.test || p.test(text, line));
  };
}

double area(const Rect& r) { return std::max(0.0, r.width()) * std::max(0.0, r.height()); }

double overlap(const Rect& a, const Rect& b) {
  Rect i{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  return i.x1 < i.x0 || i.y1 < i.y0 ? -1 : area(i);
}

// Whether a kept find covers more than half of this one; a find without area counts as
// covered when it lies within the kept one.
bool covered_by(const Rect& kept, const Rect& find) {
  double own = area(find), shared = overlap(kept, find);
  if (own <= 0) return shared >= 0 && find.x0 >= kept.x0 && find.x1 <= kept.x1 && find.y0 >= kept.y0 && find.y1 <= kept.y1;
  return shared > own / 2;
}

bool checksummed(const PiiPattern& p) {
  std::string kind = p.kind;
  return kind == "card" || kind == "iban" || kind == "nhs_number";
}

// A checksummed number wrapped at the end of line a onto line b: found in the two joined, as
// one find per line so each part is blacked out where it is printed.
void find_wrapped(int page, const PageLine& a, const PageLine& b, std::vector<PiiFind>& finds) {
  size_t shift = a.text.size() + 1;
  PageLine joined{a.text + " " + b.text, a.words};
  for (LineWord w : b.words) {
    w.start += shift;
    w.end += shift;
    joined.words.push_back(w);
  }
  for (const PiiPattern& p : patterns()) {
    if (!checksummed(p)) continue;
    Pattern::Accept test = passes(p, joined.text);
    auto across = [&](size_t start, size_t end) { return start < a.text.size() && end > shift && test(start, end); };
    each_match(p.pattern, joined.text, across, [&](size_t start, size_t end) {
      std::string text = trimmed(joined.text.substr(start, end - start));
      for (const auto& part : {span_rect(joined, start, a.text.size()), span_rect(joined, shift, end)})
        if (part) finds.push_back({page, p.kind, p.label, text, *part, p.conf, joined.text});
    });
  }
}

// A sign the font gave no meaning stands between a number's groups: shown as a dash.
std::string shown(std::string text) {
  for (char& c : text)
    if (c > 0 && c < ' ') c = '-';
  return text;
}

}  // namespace

std::vector<OwnDetail> own_details(const Record& details) {
  auto label_of = [](const std::string& key) {
    for (const Described& d : describe())
      if (d.key == key) return "Your " + ascii_lower(d.label);
    return std::string("Your details");
  };
  std::vector<OwnDetail> out;
  std::string full = trimmed(value_for("full_name", details, "", 0));
  if (full.find(' ') != std::string::npos) out.push_back({"full_name", label_of("full_name"), full});
  for (const char* key : {"first_name", "last_name", "email", "phone", "mobile", "address_line1", "address_line2",
                          "postcode", "ni_number", "nhs_number"}) {
    std::string value = details.is_object() && details.contains(key) && details[key].is_string()
                            ? trimmed(details[key].get<std::string>())
                            : std::string();
    if (value.size() >= 3) out.push_back({key, label_of(key), value});
  }
  // The date of birth as a form filled by the app shows it.
  std::string birth = details.is_object() ? details.value("date_of_birth", "") : "";
  if (birth.size() == 10 && birth[4] == '-' && birth[7] == '-') {
    std::string y = birth.substr(0, 4), m = birth.substr(5, 2), d = birth.substr(8, 2);
    for (const std::string& form : {d + "/" + m + "/" + y, m + "/" + d + "/" + y, d + "." + m + "." + y, birth})
      out.push_back({"date_of_birth", label_of("date_of_birth"), form});
  }
  return out;
}

std::vector<PiiFind> find_in_lines(int page, const std::vector<PageLine>& lines, const std::vector<OwnDetail>& own) {
  std::vector<PiiFind> finds;
  for (const PageLine& line : lines) {
    for (const PiiPattern& p : patterns()) {
      each_match(p.pattern, line.text, passes(p, line.text), [&](size_t start, size_t end) {
        std::string text = trimmed(line.text.substr(start, end - start));
        if (auto rect = span_rect(line, start, end)) finds.push_back({page, p.kind, p.label, text, *rect, p.conf, line.text});
      });
    }
  }
  for (size_t k = 0; k + 1 < lines.size(); ++k) find_wrapped(page, lines[k], lines[k + 1], finds);
  for (const OwnDetail& detail : own) {
    Pattern pattern("(?i)(?<![\\w@.])" + literal(detail.value) + "(?![\\w@])");
    for (const PageLine& line : lines)
      each_match(pattern, line.text, nullptr, [&](size_t start, size_t end) {
        if (auto rect = span_rect(line, start, end))
          finds.push_back({page, "yours", detail.label, line.text.substr(start, end - start), *rect, 0.93, line.text});
      });
  }
  return finds;
}

std::vector<PiiFind> keep_best(std::vector<PiiFind> finds) {
  std::stable_sort(finds.begin(), finds.end(), [](const PiiFind& a, const PiiFind& b) { return a.conf > b.conf; });
  std::vector<PiiFind> kept;
  for (PiiFind& find : finds) {
    bool covered = std::any_of(kept.begin(), kept.end(),
                               [&](const PiiFind& k) { return k.page == find.page && covered_by(k.rect, find.rect); });
    if (covered) continue;
    find.text = shown(std::move(find.text));
    kept.push_back(std::move(find));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const PiiFind& a, const PiiFind& b) {
    if (a.page != b.page) return a.page < b.page;
    if (a.rect.y0 != b.rect.y0) return a.rect.y0 < b.rect.y0;
    return a.rect.x0 < b.rect.x0;
  });
  return kept;
}

std::vector<PiiFind> find_personal(pdf_document* doc, const std::vector<OwnDetail>& own) {
  std::vector<PiiFind> all;
  int count = mu_call([&](fz_context* c) noexcept { return pdf_count_pages(c, doc); });
  for (int i = 0; i < count; ++i) {
    PagePtr page(mu_call([&](fz_context* c) noexcept { return pdf_load_page(c, doc, i); }));
    std::vector<PiiFind> finds = find_in_lines(i, page_lines(page.get(), true, true), own);
    all.insert(all.end(), std::make_move_iterator(finds.begin()), std::make_move_iterator(finds.end()));
  }
  return keep_best(std::move(all));
}

std::vector<PiiFind> find_private(pdf_document* doc) {
  static const std::vector<std::string> kinds = {"card", "iban", "ni_number", "nhs_number", "sort_code", "account"};
  std::vector<PiiFind> out;
  for (PiiFind& f : find_personal(doc))
    if (f.conf >= 0.85 && std::find(kinds.begin(), kinds.end(), f.kind) != kinds.end()) out.push_back(std::move(f));
  return out;
}

std::string unread_attachments_note(pdf_document* doc) {
  std::vector<std::string> attached = attached_file_names(doc);
  if (attached.empty()) return "";
  std::string names;
  for (const std::string& name : attached) names += (names.empty() ? "" : ", ") + name;
  if (attached.size() == 1) return "The attached file " + names + " wasn't looked through - open it to check it.";
  return "The attached files " + names + " weren't looked through - open them to check them.";
}

}  // namespace oz::forms

/*
 * Tests a result's figures against one another and appends a line, graded ok, warn or bad, for
 * what it finds. checks() at the bottom picks the tests from the template's id: totals within a
 * found table, single values against the found tables, or a search for unreadable amounts followed
 * by the sums of a bank statement, invoice or payslip. The tests read through the small accessors
 * at the top, which turn missing or misshapen data into empty values. Amounts are whole hundredths
 * in int64_t, so sums can be compared exactly.
 */
#include "extract/checks.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extract/amounts.h"
#include "extract/pattern.h"

namespace oz::extract {
namespace {

using Amount = std::optional<int64_t>;

// Gives back a reference into the record, or to one shared empty array when the key is missing or
// its value isn't an array. The record must outlive the use of the result, so don't pass a
// temporary.
const Record& items(const Record& record, const char* key) {
  static const Record none = Record::array();
  if (!record.is_object()) return none;
  auto it = record.find(key);
  return it != record.end() && it->is_array() ? *it : none;
}

std::string string_of(const Record& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

std::string key_of(const Record& item) { return item.is_object() ? string_of(item.value("key", Record())) : ""; }

std::string type_of(const Record& item) {
  std::string type = item.is_object() ? string_of(item.value("type", Record())) : "";
  return type.empty() ? "text" : type;
}

bool figure_type(const std::string& type) { return type == "money" || type == "number"; }

const Record& columns_of(const Record& tmpl) {
  static const Record none = Record::array();
  return tmpl.is_object() && tmpl.contains("rows") ? items(tmpl["rows"], "columns") : none;
}

// A field is an object whose value holds the text, while a cell in cell_text is the text itself.
// Anything of another shape gives the empty string, which amount_in takes as no figure.
std::string field_text(const Record& result, const std::string& key) {
  if (!result.is_object() || !result.contains("fields") || !result["fields"].is_object()) return "";
  const Record& fields = result["fields"];
  auto it = fields.find(key);
  if (it == fields.end()) return "";
  return it->is_object() ? string_of(it->value("value", Record())) : "";
}

std::string cell_text(const Record& row, const std::string& key) {
  if (!row.is_object() || !row.contains("cells") || !row["cells"].is_object()) return "";
  auto it = row["cells"].find(key);
  return it == row["cells"].end() ? "" : string_of(*it);
}

Amount amount_in(const std::string& text) { return text.empty() ? std::nullopt : cents(text); }
Amount field_amount(const Record& result, const std::string& key) { return amount_in(field_text(result, key)); }
Amount cell_amount(const Record& row, const std::string& key) { return amount_in(cell_text(row, key)); }

// A value that is neither empty, a dash nor readable.
bool unreadable(const std::string& text) { return !text.empty() && !nil(text) && !cents(text); }

Record line(const char* level, std::string text) {
  return {{"level", level}, {"text", std::move(text)}, {"rows", Record::array()}, {"fields", Record::array()}};
}

// Row indexes go out ascending and without repeats, whatever order they were found in: a backward
// balance walk that flags 5 and then 2 gives [2, 5].
Record flagged_rows(std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::string plural(size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

void unreadable_amounts(const Record& tmpl, const Record& result, Record& out) {
  std::vector<std::string> figure_columns;
  for (const Record& column : columns_of(tmpl))
    if (figure_type(type_of(column))) figure_columns.push_back(key_of(column));
  std::vector<int> rows;
  const Record& result_rows = items(result, "rows");
  for (size_t i = 0; i < result_rows.size(); ++i)
    for (const std::string& key : figure_columns)
      if (unreadable(cell_text(result_rows[i], key))) {
        // The row is counted once however many of its cells are unreadable, so the number in the
        // sentence is of rows.
        rows.push_back(int(i));
        break;
      }
  if (!rows.empty()) {
    Record bad = line("bad", std::to_string(rows.size()) + " row" + plural(rows.size(), "", "s") +
                                 " with an amount that isn't a number - check the flagged rows.");
    bad["rows"] = flagged_rows(rows);
    out.push_back(std::move(bad));
  }
  Record keys = Record::array();
  std::string labels;
  for (const Record& field : items(tmpl, "fields")) {
    std::string key = key_of(field);
    if (!figure_type(type_of(field)) || !unreadable(field_text(result, key))) continue;
    keys.push_back(key);
    labels += (labels.empty() ? "" : ", ") + string_of(field.value("label", Record()));
  }
  if (!keys.empty()) {
    Record bad = line("bad", "Not a number: " + labels + ".");
    bad["fields"] = std::move(keys);
    out.push_back(std::move(bad));
  }
}

// Cells without a readable amount are left out of the sum. any is only ever set to true, so the
// caller starts it at false; it tells a column of real zeros from one with no figures at all.
int64_t column_sum(const Record& rows, const std::string& key, bool* any = nullptr) {
  int64_t sum = 0;
  for (const Record& row : rows)
    if (Amount a = cell_amount(row, key)) {
      sum += *a;
      if (any) *any = true;
    }
  return sum;
}

// One walk of the running balance over the rows in the given order; the flagged indexes.
std::vector<int> balance_walk(const Record& rows, const std::vector<int>& order, Amount opening) {
  std::vector<int> flagged;
  // Without an opening balance the first balance met is accepted, and the walk starts from it.
  Amount running = opening;
  bool after_flag = false;
  int64_t walked_past = 0;  // the figure a flagged row's own balance replaced
  for (int i : order) {
    const Record& row = rows[size_t(i)];
    int64_t change = cell_amount(row, "money_in").value_or(0) - cell_amount(row, "money_out").value_or(0);
    // A row without a balance still moves both figures, so its change is carried to the next row
    // that has one.
    if (running) *running += change;
    walked_past += change;
    Amount balance = cell_amount(row, "balance");
    if (!balance) continue;
    // A misread balance is its row's fault alone: the next row may follow the figure walked past it.
    bool follows = !running || *running == *balance || (after_flag && walked_past == *balance);
    // In hundredths, take opening 10000, then +1000 with balance 17000 and +500 with balance
    // 11500. The first row expects 11000 and is flagged, walked_past keeps 11000, and the second
    // row's 11500 matches walked_past though running says 17500.
    after_flag = !follows;
    if (!follows) {
      flagged.push_back(i);
      walked_past = *running;
    }
    // The row's own balance is the new base even when flagged, so a lasting break in the chain
    // isn't reported again on every row after it.
    running = balance;
  }
  return flagged;
}

// Two separate tests: opening + money in - money out against closing, and each row's balance
// against the one before. The first needs rows and both balances, the second at least two rows
// with a balance.
void bank_statement(const Record& result, Record& out) {
  const Record& rows = items(result, "rows");
  Amount opening = field_amount(result, "opening_balance"), closing = field_amount(result, "closing_balance");
  if (!rows.empty() && opening && closing) {
    int64_t in = column_sum(rows, "money_in"), out_sum = column_sum(rows, "money_out");
    int64_t calculated = *opening + in - out_sum;
    std::string sum = "opening balance " + money(*opening) + " + money in " + money(in) + " - money out " + money(out_sum);
    if (calculated == *closing) {
      out.push_back(line("ok", "The transactions add up: " + sum + " = closing balance " + money(*closing) + "."));
    } else {
      Record bad = line("bad", "The transactions don't add up: " + sum + " = " + money(calculated) +
                                   ", but the closing balance is " + money(*closing) + " (" +
                                   money(calculated > *closing ? calculated - *closing : *closing - calculated) +
                                   " apart). A row may be missing or misread.");
      bad["fields"] = Record::array({"closing_balance"});
      out.push_back(std::move(bad));
    }
  }
  size_t with_balance = 0;
  for (const Record& row : rows) with_balance += cell_amount(row, "balance").has_value();
  if (with_balance < 2) return;
  std::vector<int> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  // The rows may be listed oldest or newest first, so the walk is tried both ways and the one with
  // fewer flags is believed; a tie goes to the listed order. Both start from the opening balance,
  // which belongs before the oldest row.
  std::vector<int> forward = balance_walk(rows, order, opening);
  std::reverse(order.begin(), order.end());
  std::vector<int> backward = balance_walk(rows, order, opening);
  bool newest_first = backward.size() < forward.size();
  const std::vector<int>& flagged = newest_first ? backward : forward;
  if (flagged.empty()) {
    out.push_back(line("ok", newest_first ? "Each balance follows from the row before (newest first)."
                                          : "Each balance follows from the row before."));
    return;
  }
  Record bad = line("bad", flagged.size() == 1
                               ? std::string("1 balance doesn't follow from the row before - check the flagged rows.")
                               : std::to_string(flagged.size()) +
                                     " balances don't follow from the row before - check the flagged rows.");
  bad["rows"] = flagged_rows(flagged);
  out.push_back(std::move(bad));
}

// Hundredths times hundredths back to hundredths, halves away from zero.
int64_t per100(int64_t product) {
  // Works on the size so that both signs round alike: 1.50 × 3.33 is 150 * 333 = 49950, and (49950
  // + 50) / 100 = 500, or 5.00; -49950 gives -500.
  int64_t size = product < 0 ? -product : product;
  int64_t whole = (size + 50) / 100;
  return product < 0 ? -whole : whole;
}

void invoice(const Record& result, Record& out) {
  Amount net = field_amount(result, "net"), vat = field_amount(result, "vat"), total = field_amount(result, "total");
  if (net && vat && total) {
    if (*net + *vat == *total) {
      out.push_back(line("ok", "Net " + money(*net) + " + VAT " + money(*vat) + " = total " + money(*total) + "."));
    } else {
      Record bad = line("bad", "Net " + money(*net) + " + VAT " + money(*vat) + " = " + money(*net + *vat) +
                                   ", but the total is " + money(*total) + ".");
      bad["fields"] = Record::array({"net", "vat", "total"});
      out.push_back(std::move(bad));
    }
  }
  const Record& rows = items(result, "rows");
  bool any = false;
  int64_t sum = column_sum(rows, "amount", &any);
  // Items may be listed before or after VAT, so a sum equal to either the net or the total passes,
  // the net being tried first. With neither figure known nothing is said, and a mismatch only
  // warns.
  if (any) {
    if (net && sum == *net) {
      out.push_back(line("ok", "The items add up to the net " + money(*net) + "."));
    } else if (total && sum == *total) {
      out.push_back(line("ok", "The items add up to the total " + money(*total) + "."));
    } else if (net || total) {
      out.push_back(line("warn", "The items add up to " + money(sum) + ", but the " + (net ? "net" : "total") + " is " +
                                     money(net ? *net : *total) +
                                     " - there may be a discount or delivery charge, or an item was misread."));
    }
  }
  std::vector<int> flagged;
  for (size_t i = 0; i < rows.size(); ++i) {
    Amount quantity = cell_amount(rows[i], "quantity"), price = cell_amount(rows[i], "unit_price"),
           amount = cell_amount(rows[i], "amount");
    if (!quantity || !price || !amount || *quantity <= 0) continue;
    // quantity and price are both hundredths: their product is in ten-thousandths
    int64_t difference = per100(*quantity * *price) - *amount;
    // One hundredth either way is allowed for rounding: 3 × 3.33 is 9.99, so an amount of 10.00
    // passes and 10.01 is flagged.
    if (difference > 1 || difference < -1) flagged.push_back(int(i));
  }
  if (!flagged.empty()) {
    Record warn = line("warn", std::to_string(flagged.size()) + " item" + plural(flagged.size(), "", "s") +
                                   " where quantity × unit price isn't the amount - check the flagged rows.");
    warn["rows"] = flagged_rows(flagged);
    out.push_back(std::move(warn));
  }
}

void payslip(const Record& result, Record& out) {
  const Record& rows = items(result, "rows");
  Amount gross = field_amount(result, "gross_pay"), deductions = field_amount(result, "total_deductions"),
         net = field_amount(result, "net_pay");
  bool any_payment = false, any_deduction = false;
  int64_t payments = column_sum(rows, "payment", &any_payment), deducted = column_sum(rows, "deduction", &any_deduction);
  if (gross && any_payment)
    out.push_back(payments == *gross
                      ? line("ok", "The payments add up to the gross pay " + money(*gross) + ".")
                      : line("warn", "The payments add up to " + money(payments) + ", but the gross pay is " +
                                         money(*gross) + "."));
  // With no printed total the summed deductions stand in for it, so the net pay can still be
  // tested: gross 2000.00 less rows of 300.00 and 150.00 expects 1550.00. A printed total is used
  // even when the rows disagree with it.
  if (any_deduction) {
    if (deductions)
      out.push_back(deducted == *deductions
                        ? line("ok", "The deductions add up to the total " + money(*deductions) + ".")
                        : line("warn", "The deductions add up to " + money(deducted) +
                                           ", but the total deductions are " + money(*deductions) + "."));
    else
      deductions = deducted;
  }
  if (gross && deductions && net) {
    std::string sum = "Gross pay " + money(*gross) + " - deductions " + money(*deductions);
    if (*gross - *deductions == *net) {
      out.push_back(line("ok", sum + " = net pay " + money(*net) + "."));
    } else {
      Record bad = line("bad", sum + " = " + money(*gross - *deductions) + ", but the net pay is " + money(*net) + ".");
      bad["fields"] = Record::array({"net_pay"});
      out.push_back(std::move(bad));
    }
  }
}

struct TableShape {
  std::string label;               // the label column's key, empty when none
  std::vector<std::string> numbers;  // the number columns' keys
};

// Only the type number makes a figure column here; the first other column with a key gives the
// label, and further ones are ignored.
TableShape shape_of(const Record& tmpl) {
  TableShape shape;
  for (const Record& column : columns_of(tmpl)) {
    if (type_of(column) == "number")
      shape.numbers.push_back(key_of(column));
    else if (shape.label.empty())
      shape.label = key_of(column);
  }
  return shape;
}

// Accepts labels such as subtotal, sub-total, total assets and grand total; the word boundary
// keeps totality out.
bool is_total(const std::string& label) {
  static const Pattern starts(R"(^\s*(?:sub[- ]?)?totals?\b)", true);
  static const Pattern ends(R"(\btotals?\s*$)", true);
  return !starts.all(label).empty() || !ends.all(label).empty();
}

bool is_less(const std::string& label) {
  static const Pattern less(R"(^\s*less\b)", true);
  return !less.all(label).empty();
}

// The smallest count n of last figures adding up to v within tolerance, or 0.
size_t tail_matching(const std::vector<int64_t>& figures, int64_t v, int64_t tolerance, int64_t* sum_out) {
  // Adds from the end backwards, so the nearest figures are tried first: {5, 3, 2} with v = 5
  // gives 2, then 2 + 3 = 5 and n = 2, never reaching the first 5. sum_out is written only on a
  // match.
  int64_t sum = 0;
  for (size_t n = 1; n <= figures.size(); ++n) {
    sum += figures[figures.size() - n];
    if (sum - v <= tolerance && v - sum <= tolerance) {
      *sum_out = sum;
      return n;
    }
  }
  return 0;
}

// n must not exceed the list's size. {5, 3, 2} with n = 2 and v = 5 becomes {5, 5}.
void replace_tail(std::vector<int64_t>& figures, size_t n, int64_t v) {
  figures.resize(figures.size() - n);
  figures.push_back(v);
}

// Each number column keeps two lists of figures not yet taken up by a total. plain has them as
// printed; sub also folds figures into an ordinary row that equals their sum, which catches a
// subtotal without the word total. A total row is tried on plain, then on sub, and passes only if
// every tested column does.
void found_totals(const Record& tmpl, const Record& result, Record& out) {
  TableShape shape = shape_of(tmpl);
  if (shape.label.empty() || shape.numbers.empty()) return;
  const Record& rows = items(result, "rows");
  std::vector<int64_t> tolerance;
  for (const std::string& key : shape.numbers) {
    // A column of whole numbers may have been rounded, so its totals can be off by one unit, 100
    // hundredths: 33 + 33 + 33 against a total of 100 passes. A single figure with a fraction
    // makes the column exact, while blank cells count as whole.
    bool whole = true;
    for (const Record& row : rows) whole = whole && cell_amount(row, key).value_or(0) % 100 == 0;
    tolerance.push_back(whole ? 100 : 0);
  }
  std::vector<std::vector<int64_t>> plain(shape.numbers.size()), sub(shape.numbers.size());
  std::vector<int> flagged;
  size_t good = 0;
  bool rounded = false;
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string label = cell_text(rows[r], shape.label);
    bool total = is_total(label), less = is_less(label);
    size_t tested = 0, wrong = 0;
    for (size_t c = 0; c < shape.numbers.size(); ++c) {
      Amount a = cell_amount(rows[r], shape.numbers[c]);
      if (!a) continue;
      // A line such as "less returns" is subtracted even when its figure is printed without a
      // minus; one already negative is left alone.
      int64_t v = less && *a > 0 ? -*a : *a;
      if (!total) {
        int64_t sum = 0;
        // Say 30, 20, 50, 10, 5, 15 and then total 65. Here 50 replaces 30 and 20, and 15 replaces
        // 10 and 5, leaving sub as {50, 15}, which gives 65; no run at the end of plain does.
        size_t n = tail_matching(sub[c], v, 0, &sum);
        // A single matching figure is just a repeat of the one before it, so a subtotal needs at
        // least two.
        if (n >= 2)
          replace_tail(sub[c], n, v);
        else
          sub[c].push_back(v);
        plain[c].push_back(v);
        continue;
      }
      // A total with no figures above it in this column can't be tested, and it isn't kept for
      // later totals either.
      if (plain[c].empty()) continue;
      ++tested;
      int64_t sum = 0;
      std::vector<int64_t>* list = &plain[c];
      size_t n = tail_matching(plain[c], v, tolerance[c], &sum);
      if (!n) {
        list = &sub[c];
        n = tail_matching(sub[c], v, tolerance[c], &sum);
      }
      if (n) {
        rounded = rounded || sum != v;
        replace_tail(*list, n, v);
        // Both lists become the one that matched, with the total in place of its parts, so a grand
        // total further down counts the block once.
        plain[c] = sub[c] = *list;
      } else {
        // A total that fits nothing is kept as an ordinary figure, so later totals can still be
        // made up from it.
        ++wrong;
        plain[c].push_back(v);
        sub[c].push_back(v);
      }
    }
    if (!tested) continue;
    if (wrong)
      flagged.push_back(int(r));
    else
      ++good;
  }
  if (!flagged.empty()) {
    Record warn = line("warn", flagged.size() == 1
                                   ? std::string("1 total doesn't add up from the rows above - check the flagged "
                                                 "rows (or a row may be missing).")
                                   : std::to_string(flagged.size()) +
                                         " totals don't add up from the rows above - check the flagged rows (or a "
                                         "row may be missing).");
    warn["rows"] = flagged_rows(flagged);
    out.push_back(std::move(warn));
  } else if (good) {
    std::string text = good == 1 ? "The total adds up" : "The " + std::to_string(good) + " totals add up";
    out.push_back(line("ok", text + (rounded ? " (to within rounding)." : ".")));
  }
}

// A line's key: lower case, other runs made one blank, trimmed, without a leading "total ".
std::string line_key(const std::string& label) {
  // "Total Net Assets (£)" becomes "net assets", so a field and a table row match across case,
  // punctuation and that prefix. "Total" alone stays "total", because the blank after it is
  // trimmed before the prefix is looked for.
  std::string key;
  for (char ch : label) {
    char c = ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      key += c;
    else if (!key.empty() && key.back() != ' ')
      key += ' ';
  }
  if (!key.empty() && key.back() == ' ') key.pop_back();
  if (key.rfind("total ", 0) == 0) key.erase(0, 6);
  return key;
}

struct TableLine {
  std::string key, label, table;
  std::vector<std::string> figures;
};

// Flattens the found tables to their rows with at least one figure, passing over tables without a
// label column. Figures stay as text, since the warning quotes them as printed.
std::vector<TableLine> table_lines(const Record& found_tables) {
  std::vector<TableLine> lines;
  if (!found_tables.is_array()) return lines;
  for (const Record& table : found_tables) {
    if (!table.is_object()) continue;
    Record tmpl = table.value("template", Record::object());
    TableShape shape = shape_of(tmpl);
    if (shape.label.empty()) continue;
    std::string table_label = tmpl.is_object() ? string_of(tmpl.value("label", Record())) : "";
    for (const Record& row : items(table, "rows")) {
      TableLine l{"", cell_text(row, shape.label), table_label, {}};
      for (const std::string& key : shape.numbers)
        if (std::string cell = cell_text(row, key); !cell.empty()) l.figures.push_back(cell);
      if (l.figures.empty()) continue;
      l.key = line_key(l.label);
      lines.push_back(std::move(l));
    }
  }
  return lines;
}

// A field is compared with every table line of the same key, and one equal figure anywhere among
// them is enough. Fields with no such line are passed over in silence.
void values_against_tables(const Record& tmpl, const Record& result, const Record& found_tables, Record& out) {
  std::vector<TableLine> lines = table_lines(found_tables);
  Record warnings = Record::array();
  size_t matched = 0;
  for (const Record& field : items(tmpl, "fields")) {
    std::string key = key_of(field), label = string_of(field.is_object() ? field.value("label", Record()) : Record());
    std::string value = field_text(result, key);
    Amount wanted = amount(value);
    if (!wanted || label.empty()) continue;
    std::string wanted_key = line_key(label);
    const TableLine* first = nullptr;
    bool match = false;
    for (const TableLine& l : lines) {
      if (l.key != wanted_key) continue;
      // The warning quotes the first line of that key, even when several were compared.
      if (!first) first = &l;
      for (const std::string& figure : l.figures) match = match || cents(figure) == wanted;
    }
    if (!first) continue;
    if (match) {
      ++matched;
      continue;
    }
    std::string figures;
    for (const std::string& figure : first->figures) figures += (figures.empty() ? "" : ", ") + figure;
    Record warn = line("warn", label + " is " + value + " here, but the line \"" + first->label + "\" in " +
                                   first->table + " shows " + figures +
                                   " - one may be misread, or they're in different units.");
    warn["fields"] = Record::array({key});
    warnings.push_back(std::move(warn));
  }
  // Matches are reported only when no field disagreed, which is why the warnings are held apart
  // until here.
  if (matched && warnings.empty())
    out.push_back(line("ok", matched == 1 ? std::string("1 figure here matches the same line in a table.")
                                          : std::to_string(matched) + " figures here match the same line in a table."));
  for (Record& warn : warnings) out.push_back(std::move(warn));
}

}  // namespace

Record checks(const Record& tmpl, const Record& result, const Record& found_tables) {
  Record out = Record::array();
  std::string id = tmpl.is_object() ? string_of(tmpl.value("id", Record())) : "";
  if (id == "found") {
    found_totals(tmpl, result, out);
  } else if (id == "found_values") {
    values_against_tables(tmpl, result, found_tables, out);
  } else {
    // An id with no sums of its own still gets this test, which works from the column and field
    // types alone.
    unreadable_amounts(tmpl, result, out);
    if (id == "bank_statement") bank_statement(result, out);
    if (id == "invoice") invoice(result, out);
    if (id == "payslip") payslip(result, out);
  }
  return out;
}

}  // namespace oz::extract

// Reading a long statement's everything-in-it answers against jq on the same texts, in the same
// run: 40 answers of 500 rows by 6 cells (a 160-page statement, about 6 MB) parsed, normalised,
// joined and made results, against jq -c -s '[.[].tables[].rows[].cells]'. Also the known tables
// at the 75th part of a 300-page job. Not run by CI.
#include <cstdio>
#include <random>
#include <string>

#include "ai/prompts.h"
#include "bench/bench_util.h"
#include "extract/answers.h"
#include "extract/answers_all.h"
#include "tests/support/temp_dir.h"

using namespace oz;
using namespace oz::bench;

namespace {

constexpr int PAGES_PER_PART = 4;
const std::string SHOPS[] = {"Corner Shop Ltd, 12 High Street, Manchester M1 1AA, United Kingdom",
                             "Bäckerei Müller GmbH, Hauptstraße 5, 10115 Berlin, Deutschland",
                             "Station Café, Platform 2, Leeds LS1 4DY", "Online order at a large internet retailer, EU"};

// Builds one part's answer as JSON text. The caller passes the engine by reference, so each answer
// carries on the same run of random numbers and no two parts share their figures by design of the
// seed.
std::string answer_text(std::mt19937& random, int part, int rows) {
  Record table = {{"name", "Transactions"},
                  {"note", ""},
                  {"columns", {"Date", "Description", "Reference", "Paid in", "Paid out", "Balance"}},
                  {"rows", Record::array()},
                  {"footnotes", Record::array()}};
  // The day stays within 1 to 28, which exists in every month, and the month follows the part. For
  // part 13 and r 30 the date is 03/02/2026.
  for (int r = 0; r < rows; ++r) {
    char date[16], in[24], out[24], balance[24];
    std::snprintf(date, sizeof date, "%02d/%02d/2026", r % 28 + 1, part % 12 + 1);
    std::snprintf(in, sizeof in, "%u.%02u", unsigned(random() % 5000), unsigned(random() % 100));
    std::snprintf(out, sizeof out, "%u.%02u", unsigned(random() % 5000), unsigned(random() % 100));
    // The balance has a thousands comma, and %03u and %02u keep the inner zeros: 7, 5 and 3 print
    // as 7,005.03.
    std::snprintf(balance, sizeof balance, "%u,%03u.%02u", unsigned(random() % 90 + 1), unsigned(random() % 1000),
                  unsigned(random() % 100));
    // The six cells stand in the order of "columns" above. Only rows where r divides by 3 show a
    // paid-out figure, the rest a dash. The page counts from 1 and is spread evenly by
    // whole-number division: in part 2 with 500 rows, row 124 is on page 9, row 125 on page 10 and
    // row 499 on page 12.
    table["rows"].push_back({{"cells", {date, "Card payment " + std::to_string(random() % 10000) + " to " + SHOPS[random() % 4] + ", " +
                                            SHOPS[random() % 4],
                                        "Ref. " + std::to_string(random()) + " / " + std::to_string(random()) + " / " +
                                            std::to_string(random()) + " / " + std::to_string(random()) + " / " +
                                            std::to_string(random()) + " / " + std::to_string(random()), in, r % 3 ? "—" : out, balance}},
                             {"marks", ""},
                             {"page", part * PAGES_PER_PART + 1 + r * PAGES_PER_PART / rows}});
  }
  Record answer = {{"document_type", "Bank statement"},
                   {"values", {{{"section", "Summary"}, {"label", "Closing balance"}, {"value", "1,234.50"},
                                {"unit", "GBP"}, {"page", part * PAGES_PER_PART + 1}}}},
                   {"tables", {table}},
                   {"doubts", Record::array()}};
  return answer.dump();
}

// The pages of a part counted from 0, so part 3 gives 12, 13, 14 and 15. The "page" values inside
// the answers count from 1.
std::vector<int> part_pages(int part) {
  std::vector<int> pages;
  for (int p = 0; p < PAGES_PER_PART; ++p) pages.push_back(part * PAGES_PER_PART + p);
  return pages;
}

// The place in the list is taken as the part number, so the texts must come in part order with
// none left out.
std::vector<Record> normalised(const std::vector<std::string>& texts) {
  std::vector<Record> answers;
  for (size_t k = 0; k < texts.size(); ++k)
    answers.push_back(extract::normalise_all(extract::parse_answer(texts[k]), part_pages(int(k))));
  return answers;
}

}  // namespace

int main() {
  ai::set_prompt_folders({test::source_dir() / "ai"});
  // A fixed seed makes one build produce the same texts on each run, so its timings can be
  // compared.
  std::mt19937 random(37);
  std::vector<std::string> texts;
  size_t bytes = 0;
  // The total counts the answers alone, without the line ends added for jq's file below.
  for (int k = 0; k < 40; ++k) bytes += texts.emplace_back(answer_text(random, k, 500)).size();
  test::TempDir dir("extract-bench");
  std::string all;
  // One JSON text a line. jq -s gathers them into one array, which is why its filter begins with
  // .[].
  for (const std::string& t : texts) all += t + "\n";
  test::write_bytes(dir / "answers.json", all);

  size_t results = 0;
  std::vector<Record> parsed;
  // Each round clears the list first, or it would grow with every repeat. What the last round
  // leaves is the input of the next step, so these four measurements must stay in this order.
  double parse = median_ms(5, [&] {
    parsed.clear();
    for (const std::string& t : texts) parsed.push_back(extract::parse_answer(t));
  });
  std::vector<Record> answers;
  double norm = median_ms(5, [&] {
    answers.clear();
    for (size_t k = 0; k < parsed.size(); ++k) answers.push_back(extract::normalise_all(parsed[k], part_pages(int(k))));
  });
  Record joined;
  double join = median_ms(5, [&] { joined = extract::merge_all(answers); });
  double expand = median_ms(5, [&] { extract::expand_all(joined); });
  std::printf("parse %.1f, normalise_all %.1f, merge_all %.1f, expand_all %.1f ms\n", parse, norm, join, expand);
  // The whole chain starts again from the texts in each round and uses nothing from the steps
  // timed above.
  double ours = median_ms(9, [&] {
    std::vector<extract::ExtractResult> made = extract::expand_all(extract::merge_all(normalised(texts)));
    // Counts the results plus the rows of the last one only; back() needs at least one result.
    results = made.size() + made.back().rows.size();
  });
  double jq = median_ms(9, [&] {
    // This time includes starting the shell and jq and reading the file from disk.
    run({"sh", "-c", "jq -c -s '[.[].tables[].rows[].cells]' '" + (dir / "answers.json").string() + "' >/dev/null"});
  });
  std::printf("40 answers, %.1f MB, %zu results and rows\n", double(bytes) / 1e6, results);
  std::printf("%-44s %9.1f ms   jq %9.1f ms   ratio %5.2f   (jq -c -s '[.[].tables[].rows[].cells]')\n",
              "parse, normalise_all, merge_all, expand_all", ours, jq, ours / jq);

  std::vector<std::string> job;
  // 74 parts of 4 pages cover pages 1 to 296, which is what is known when the 75th part begins.
  for (int k = 0; k < 74; ++k) job.push_back(answer_text(random, k, 160));
  // Normalised outside the timed call, so the figure is for known_tables alone.
  std::vector<Record> so_far = normalised(job);
  double known = median_ms(9, [&] { extract::known_tables(so_far); });
  std::printf("%-44s %9.2f ms   (74 answers of a 300-page job)\n", "known_tables at the 75th part", known);
}

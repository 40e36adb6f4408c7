// Fix word on real manuals: 60 seeded-random lines of 30 TeX Live manuals found on this
// machine, a word of 5 to 12 letters reversed through the page calls, saved, and the page read
// back by `pdftotext -layout` and by MuPDF. A line is right when only the fixed word changed,
// refused when the call answered an error, else wrong. Not run by CI.
//   bench_fix_word_manuals_bench [folder of manuals, default /usr/share/doc/texlive-doc]
//                                [folder to keep the wrong lines' PDFs in] [seed, default 34]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "bench/bench_calls.h"
#include "document/model/pdf_model.h"
#include "document/text/page_text.h"
#include "document/text/text_edit.h"
#include "app/compose.h"
#include "tests/support/line_words.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"

using namespace oz::bench;
namespace fs = std::filesystem;

namespace {

// Together with kLinesEach this sets the goal of 60 lines. It is not a strict count of manuals:
// when some give fewer than two lines, more manuals are tried until 60 is reached or none are
// left.
constexpr int kManuals = 30;
constexpr int kLinesEach = 2;
constexpr unsigned kSeed = 34;

// Uniform in [0, n) from the engine's raw numbers, the same on every standard library.
size_t pick(std::mt19937& random, size_t n) { return size_t(random() % n); }

// Finds the PDFs in all subfolders but those under an "examples" folder. The sort matters: a
// folder is listed in no fixed order, and the seeded shuffle in main repeats only from the same
// starting order.
std::vector<fs::path> manuals(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".pdf" &&
        entry.path().string().find("/examples/") == std::string::npos)
      found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

// Pages count from 0 in this program and from 1 in pdftotext. First and last page are the same
// number, so just that page is read, and "-" sends the text to standard output.
std::string layout_text(const fs::path& pdf, int page) {
  std::string n = std::to_string(page + 1);
  return oz::run_program({"/usr/bin/pdftotext", "-layout", "-enc", "UTF-8", "-f", n, "-l", n, pdf.string(), "-"}, 120).out;
}

using oz::test::reversed;

// MuPDF's words of the page, counted, ligatures spelled out.
std::map<std::string, int> mupdf_words(const fs::path& pdf, int page) {
  oz::PdfModel model(pdf);
  std::map<std::string, int> words;
  for (const oz::Word& w : oz::page_words(oz::read_page_text(model.page(page).get())))
    ++words[oz::normalise_text(w.text)];
  return words;
}

struct Pick {
  int page = 0;
  std::string core;  // the word's letters
  // Where the word stands on the page; fix_one points at its middle.
  oz::Rect rect;
};

// The word's letters without punctuation around them, when they are 5 to 12 ASCII letters
// and read differently reversed.
std::optional<std::string> candidate(const std::string& text) {
  static const std::regex shape("^[(\"`']?([A-Za-z]{5,12})[.,;:!?)\"']*$");
  std::smatch m;
  // Kept in a variable because the match holds positions inside this string, so it has to live as
  // long as m is used. For "(tables)," the core is "tables"; "level" is turned down because
  // reversing it would change nothing to check.
  std::string plain = oz::normalise_text(text);
  if (!std::regex_match(plain, m, shape)) return std::nullopt;
  if (reversed(m[1]) == m[1].str()) return std::nullopt;
  return m[1].str();
}

// Draws up to 40 pages at random and takes a random fitting word from the first page that has one.
// Gives nullopt when none of them does.
std::optional<Pick> pick_word(const fs::path& pdf, std::mt19937& random, int avoid_page) {
  oz::PdfModel model(pdf);
  int pages = model.page_count();
  for (int attempt = 0; attempt < 40; ++attempt) {
    int page = int(pick(random, size_t(pages)));
    // Keeps a manual's second line off the page of its first, unless there is only one page. An
    // avoided page still uses up an attempt, and the -1 given for the first line matches no page.
    if (page == avoid_page && pages > 1) continue;
    oz::PageText text = oz::read_page_text(model.page(page).get());
    std::vector<Pick> picks;
    for (const oz::Word& w : oz::page_words(text)) {
      const oz::TextLine& line = text.blocks[size_t(w.block)].lines[size_t(w.line)];
      // Takes only words on lines that are not turned.
      if (oz::line_turn(line.dir) != 0) continue;
      if (auto core = candidate(w.text)) picks.push_back({page, *core, w.rect});
    }
    if (!picks.empty()) return picks[pick(random, picks.size())];
  }
  return std::nullopt;
}

// The first three are counted in the totals. A skipped line is one that could not be tried, and
// main draws another in its place.
enum class Outcome { right, refused, wrong, skipped };

// Stays empty unless the second argument names a folder, and then wrong() keeps no files.
fs::path keep_wrong;

// Keeps the pair for looking at later. Both names carry the line's number, as in in12.pdf and
// out12.pdf, and files of an earlier run with the same names are replaced.
Outcome wrong(const fs::path& original, const fs::path& saved) {
  if (!keep_wrong.empty()) {
    fs::create_directories(keep_wrong);
    fs::copy_file(original, keep_wrong / original.filename(), fs::copy_options::overwrite_existing);
    fs::copy_file(saved, keep_wrong / saved.filename(), fs::copy_options::overwrite_existing);
  }
  return Outcome::wrong;
}

// Runs one fix from start to end: open a copy, find the line at the word, replace the word, save,
// and compare the page before and after with two separate readers. Both have to agree for the
// answer to be right.
Outcome fix_one(const fs::path& dir, const fs::path& pdf, const Pick& p, int number) {
  fs::path original = dir / ("in" + std::to_string(number) + ".pdf"), saved = dir / ("out" + std::to_string(number) + ".pdf");
  // Works on a copy in the temporary folder, so the installed manual is never written to.
  fs::copy_file(pdf, original, fs::copy_options::overwrite_existing);
  auto bridge = oz::make_bridge();
  oz::Record opened = call(*bridge, "open_file", oz::Record::array({original.string()}));
  if (opened.contains("error")) return Outcome::skipped;
  double x = (p.rect.x0 + p.rect.x1) / 2, y = (p.rect.y0 + p.rect.y1) / 2;
  oz::Record info = call(*bridge, "text_info", oz::Record::array({p.page, x, y}));
  if (!info.contains("span")) return Outcome::skipped;
  std::string line = info["span"]["text"].get<std::string>();
  // The core holds only ASCII letters, so it needs no escaping in the pattern, and its reverse
  // needs none in the replacement.
  std::regex whole("\\b" + p.core + "\\b");
  auto hits = std::distance(std::sregex_iterator(line.begin(), line.end(), whole), std::sregex_iterator());
  // The word must stand in the line exactly once. With none there is nothing to fix, and with two
  // the replacement would change both, while the checks below expect a single change.
  if (hits != 1) return Outcome::skipped;
  std::string fixed = std::regex_replace(line, whole, reversed(p.core));
  // Printed only after the skips, so each number in the output is a line that counts. The verdict
  // follows on the same line.
  std::printf("%2d %s p.%d \"%s\": ", number, pdf.filename().c_str(), p.page + 1, p.core.c_str());
  oz::Record done = bridge->tab_call(nullptr, "fix_text", oz::Record::array({p.page, x, y, fixed}));
  if (done.contains("error")) {
    std::printf("refused: %s\n", done["error"].dump().c_str());
    return Outcome::refused;
  }
  call(*bridge, "save_as", oz::Record::array({saved.string()}));
  call(*bridge, "close_document", oz::Record::array({}));
  // An empty answer means that the two texts differ only by the fixed word; otherwise it says what
  // else changed.
  std::string why = oz::test::differs_but_for(layout_text(original, p.page), layout_text(saved, p.page), p.core,
                                              reversed(p.core));
  if (!why.empty()) {
    std::printf("wrong in Poppler: %s\n", why.c_str());
    return wrong(original, saved);
  }
  std::map<std::string, int> expected = mupdf_words(original, p.page), found = mupdf_words(saved, p.page);
  // Carries the fix over to the original's counts. The core may be part of several words, such as
  // "tables" and "tables,", so the one that was fixed is known by its reversed form being more
  // frequent in the saved file. With tables 3 and selbat 0 before, and 2 and 1 after, one count
  // moves and the two maps agree. If no word fits, nothing moves and the comparison below reports
  // it.
  for (auto& [word, n] : expected) {
    size_t at = word.find(p.core);
    if (at == std::string::npos) continue;
    std::string turned = word;
    turned.replace(at, p.core.size(), reversed(p.core));
    if (found[turned] > expected[turned]) {
      if (--n == 0) expected.erase(word);
      ++expected[turned];
      break;
    }
  }
  // Looking up a missing word with [] adds it with a count of 0, so these entries have to go
  // before the maps are compared.
  auto counted = [](const auto& kv) { return kv.second == 0; };
  std::erase_if(found, counted);
  std::erase_if(expected, counted);
  if (expected != found) {
    std::printf("wrong in MuPDF:");
    // Words of both maps, so that one missing from either side is listed too. It is a copy, so the
    // lookups in the loop can add entries to the other two without disturbing it.
    std::map<std::string, int> both = found;
    both.insert(expected.begin(), expected.end());
    for (auto& [w, n] : both)
      if (expected[w] != found[w]) std::printf(" %s(%d, was %d)", w.c_str(), found[w], expected[w]);
    std::printf("\n");
    return wrong(original, saved);
  }
  std::printf("right\n");
  return Outcome::right;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = argc > 1 ? argv[1] : "/usr/share/doc/texlive-doc";
  // An empty second argument keeps nothing and still lets a seed be given as the third.
  if (argc > 2 && *argv[2]) keep_wrong = fs::absolute(argv[2]);
  unsigned seed = argc > 3 ? unsigned(std::stoul(argv[3])) : kSeed;
  oz::test::TempDir dir("fixwords");
  setenv("HOME", dir.path().c_str(), 1);
  std::mt19937 random(seed);
  std::vector<fs::path> all = manuals(folder);
  // A shuffle written out with pick(), because the order std::shuffle gives for the same seed
  // differs between standard libraries.
  for (size_t k = all.size(); k > 1; --k) std::swap(all[k - 1], all[pick(random, k)]);
  std::map<Outcome, int> counts;
  int used = 0, number = 0;
  for (const fs::path& pdf : all) {
    if (number >= kManuals * kLinesEach) break;
    int lines = 0, last_page = -1;
    // Up to six tries to get two lines from a manual. A skipped try leaves number as it is, so the
    // next one uses the same file names again and overwrites the copies.
    for (int attempt = 0; attempt < 6 && lines < kLinesEach && number < kManuals * kLinesEach; ++attempt) {
      std::optional<Pick> p;
      try {
        p = pick_word(pdf, random, last_page);
      } catch (const std::exception&) {
        // A manual that cannot be read is given up, but lines already counted from it stay.
        break;
      }
      if (!p) break;
      Outcome o = fix_one(dir.path(), pdf, *p, number + 1);
      if (o == Outcome::skipped) continue;
      ++counts[o];
      ++number;
      ++lines;
      last_page = p->page;
    }
    // Counts only manuals that gave at least one line, so the total can be lower than the number
    // opened.
    if (lines > 0) ++used;
  }
  // An outcome that never came up reads as 0 here, since [] on the map starts it at 0.
  std::printf("\n%d lines of %d manuals: %d right, %d refused, %d wrong\n", number, used, counts[Outcome::right],
              counts[Outcome::refused], counts[Outcome::wrong]);
  return 0;
}

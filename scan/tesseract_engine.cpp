// Reading a page picture with the Tesseract program: the PNG on its standard input, TSV out.
#include <map>
#include <tuple>

#include "document/text/unicode_text.h"
#include "scan/scanwords.h"
#include "tools/child_process.h"
#include "tools/finders.h"
#include "tools/ocr/upright_reading.h"

namespace oz::scanwords {

namespace {

// Limit for each run of the program, not for the page: a page that is read again in other turns
// can take several such runs.
constexpr double kTesseractSeconds = 180;

// Empty fields are kept so that the column numbers stay right: "a", two tabs and "b" give three
// fields, and an empty row gives one empty field.
std::vector<std::string> split_tabs(const std::string& row) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    size_t tab = row.find('\t', from);
    fields.push_back(row.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

// UTF-8 with undecodable bytes dropped.
std::string clean_utf8(const std::string& bytes) {
  std::u32string chars = utf8_to_u32(bytes);
  std::erase(chars, char32_t(0xFFFD));
  return u32_to_utf8(chars);
}

// std::stod reads a leading number and ignores what follows, so "12px" gives 12. Text without a
// number, or one out of range, throws and ends up as nullopt.
std::optional<double> number(const std::string& field) {
  try {
    size_t used = 0;
    double v = std::stod(field, &used);
    return used ? std::optional(v) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

class TesseractEngine : public Engine {
 public:
  explicit TesseractEngine(std::filesystem::path program) : program_(std::move(program)) {}
  std::string name() const override { return "tesseract"; }

  // Read as it is; a reading that isn't upright text is read again the way Tesseract's
  // orientation detection says the page stands, and nonsense is no reading at all.
  std::vector<EngineLine> read(const Picture& picture) override {
    std::string tsv = tsv_of(picture.png);
    ReadingQuality quality = judge_tsv(tsv);
    int best_turn = 0;
    // Only a reading that has words but isn't upright pays for the detection and the extra runs.
    if (quality.words && !quality.upright_text()) {
      int detected = upright_turn(program_, picture.png);
      bool across = quality.across;
      for (int turn : turns_to_try(detected)) {
        // The detected turn is tried in any case. The other turns go on only while the latest
        // reading, kept or not, still looks across.
        if (turn != detected && !across) break;
        std::string turned = tsv_of(turned_png(picture.png, turn));
        ReadingQuality again = judge_tsv(turned);
        across = again.across;
        // The text, its quality and its turn must change together: the boxes below are parsed and
        // turned back by best_turn, which has to belong to the kept text.
        if (again.upright_text() || again.mean_confidence > quality.mean_confidence)
          tsv = std::move(turned), quality = again, best_turn = turn;
        if (quality.upright_text()) break;
      }
    }
    // Judged only after the retries, so that a page which is nonsense as it stands can still be
    // saved by a turned reading.
    if (quality.nonsense()) throw UnreadablePage();
    if (!best_turn) return parse_tesseract_tsv(tsv, picture.width, picture.height);
    // A quarter turn swaps the sides. A 1000 x 1400 picture is read as 1400 x 1000, so its pixel
    // boxes must be divided by the swapped sizes.
    bool quarter = best_turn != 180;
    auto lines = parse_tesseract_tsv(tsv, quarter ? picture.height : picture.width, quarter ? picture.width : picture.height);
    return unturned_lines(std::move(lines), best_turn);
  }

 private:
  std::string tsv_of(const std::string& png) {
    // One thread per child: several jobs may read at once.
    Environment env = child_environment({{"OMP_THREAD_LIMIT", "1"}});
    ProgramResult result = run_program({program_.string(), "stdin", "stdout", "tsv"}, kTesseractSeconds, env, {}, png);
    if (result.exit_code != 0) throw ScanError("Tesseract couldn't read the page.");
    return result.out;
  }

  // Maps each corner back to the picture as it was given. The corners keep the names they had in
  // the turned reading, so on a sideways page bl to br still follows the direction of the text.
  static std::vector<EngineLine> unturned_lines(std::vector<EngineLine> lines, int turn) {
    auto back = [turn](Point& p) {
      Fraction f = unturned({p.x, p.y}, turn);
      p = {f.x, f.y};
    };
    for (EngineLine& line : lines)
      for (EngineWord& word : line) {
        back(word.corners.bl);
        back(word.corners.br);
        back(word.corners.tl);
      }
    return lines;
  }

  std::filesystem::path program_;
};

}  // namespace

// Keeps only the word rows (level 5) and groups them by block, paragraph and line number (columns
// 2 to 4). The boxes become fractions of the picture, and words_in then builds each line's words
// from the joined text.
std::vector<EngineLine> parse_tesseract_tsv(const std::string& tsv, int width, int height) {
  struct Box {
    std::string text;
    Corners corners;
  };
  using LineKey = std::tuple<std::string, std::string, std::string>;
  std::map<LineKey, size_t> index;
  std::vector<std::vector<Box>> lines;
  // At least 1, so that an empty size can't cause a division by zero.
  double w = std::max(1, width), h = std::max(1, height);
  std::string text = clean_utf8(tsv);
  size_t from = 0;
  bool head = true;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    std::string row = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    from = end == std::string::npos ? text.size() : end + 1;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (std::exchange(head, false)) continue;
    auto f = split_tabs(row);
    if (f.size() < 12 || f[0] != "5") continue;
    std::string word = u32_to_utf8(trim(utf8_to_u32(f[11])));
    if (word.empty()) continue;
    auto left = number(f[6]), top = number(f[7]), bw = number(f[8]), bh = number(f[9]);
    if (!left || !top || !bw || !bh) continue;
    // Tesseract counts y downwards from the top, the corners upwards from the bottom. In a 1000 x
    // 2000 picture, left 100, top 200, width 50 and height 40 give bl (0.1, 0.88), br (0.15, 0.88)
    // and tl (0.1, 0.9).
    Corners c{{*left / w, 1 - (*top + *bh) / h}, {(*left + *bw) / w, 1 - (*top + *bh) / h}, {*left / w, 1 - *top / h}};
    // The map only finds a line's position in the vector, so the lines come out in the order first
    // seen. Walking the map instead would sort the keys as text and put line "10" before line "2".
    auto [at, fresh] = index.try_emplace({f[2], f[3], f[4]}, lines.size());
    if (fresh) lines.emplace_back();
    lines[at->second].push_back({word, c});
  }
  std::vector<EngineLine> out;
  for (const auto& boxes : lines) {
    std::string joined;
    for (const auto& b : boxes) joined += (joined.empty() ? "" : " ") + b.text;
    Corners line{boxes.front().corners.bl, boxes.back().corners.br, boxes.front().corners.tl};
    size_t next = 0;
    // Ignores the range it is asked for and hands out the boxes in turn, so it counts on words_in
    // asking once for each word, in reading order.
    BoxFn box = [&](size_t, size_t) -> std::optional<Corners> {
      if (next >= boxes.size()) return std::nullopt;
      return boxes[next++].corners;
    };
    EngineLine words = words_in(joined, box, line);
    if (!words.empty()) out.push_back(std::move(words));
  }
  return out;
}

bool vision_available() { return false; }

std::optional<std::string> default_engine() {
  if (vision_available()) return "vision";
  if (find_tesseract()) return "tesseract";
  return std::nullopt;
}

std::unique_ptr<Engine> make_engine(const std::optional<std::string>& name) {
  std::optional<std::string> chosen = name ? name : default_engine();
  // An empty optional equals no string, so finding no engine and naming an unknown one both end in
  // nullptr.
  if (chosen == "tesseract") {
    if (auto program = find_tesseract()) return std::make_unique<TesseractEngine>(*program);
  }
  return nullptr;
}

std::vector<EngineLine> read_picture(const Picture& picture, Engine* engine) {
  // Owns an engine made here until the reading is done; an engine passed in stays the caller's.
  std::unique_ptr<Engine> own;
  if (!engine) {
    own = make_engine(std::nullopt);
    engine = own.get();
  }
  if (!engine) throw ScanError(kNeedsTesseract);
  return engine->read(picture);
}

}  // namespace oz::scanwords

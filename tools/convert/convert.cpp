/*
 * Turns a file into a PDF by trying an ordered list of converters until one yields a copy with at
 * least one page. to_pdf leads: it tidies the cache folder, builds a key from the file's state and
 * the converters at hand, and returns at once on a cache hit. Otherwise each route writes a
 * private work file, which is renamed into place only after its pages were counted. A failed route
 * leaves a sentence in a list and the next one is tried; a stop request ends everything. When no
 * route is left, one of those sentences becomes the error.
 */
#include "tools/convert/convert.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <chrono>
#include <vector>

#include "document/mupdf/mu_pdf.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/log.h"
#include "base/safe.h"
#include "base/stop_request.h"
#include "tools/convert/convert_routes.h"
#include "tools/extensions.h"
#include "tools/finders.h"
#include "tools/convert/msoffice.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

std::set<std::string> union_of(std::initializer_list<const std::set<std::string>*> sets) {
  std::set<std::string> all;
  for (const auto* s : sets) all.insert(s->begin(), s->end());
  return all;
}

}  // namespace

const std::set<std::string> OFFICE = union_of({&msoffice::WORD, &msoffice::EXCEL, &msoffice::POWERPOINT});
const std::set<std::string> TEXT = {".md", ".log", ".txt", ".text"};
const std::set<std::string> CSV = {".csv", ".tsv"};
const std::set<std::string> MUPDF = {".cbz", ".fb2", ".xps", ".epub", ".mobi", ".oxps", ".svg"};
const std::set<std::string> WORDS_ONLY = {".odt", ".docm", ".docx", ".pptm", ".pptx", ".xlsm", ".xlsx"};
// Has to stay below the sets of this file that it merges, because globals in one file are built
// from top to bottom.
const std::set<std::string> OPENABLE = union_of({&OFFICE, &TEXT, &CSV, &IMAGE_EXTS, &MUPDF});

namespace {

std::string file_name(const fs::path& p) { return p.filename().string(); }

// Two digits a byte, high half first, so 0xAF gives "af"; the first 10 bytes of the digest fill
// the 20 digits that is_cache_file expects.
std::string sha1_hex20(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size && hex.size() < 20; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

// An extension that is also in CSV gets no Office kind, so it goes the text route and skips the
// password check.
std::optional<std::string> office_kind(const std::string& ext, const fs::path& src) {
  if (OFFICE.count(ext) && !CSV.count(ext)) return msoffice::kind_of(src);
  return std::nullopt;
}

// The order is the order of trying, best looks first. A .docx with only LibreOffice installed
// gives "libreoffice", "text"; an Office file outside WORDS_ONLY with no converter gives an empty
// list, which to_pdf reports as a missing converter.
std::vector<std::string> routes_for(const std::string& ext, const std::optional<std::string>& kind) {
  if (IMAGE_EXTS.count(ext)) return {"image"};
  if (MUPDF.count(ext)) return {"mupdf"};
  if (TEXT.count(ext) || CSV.count(ext)) return {"text"};
  std::vector<std::string> routes;
  if (kind && msoffice::available(*kind)) routes.push_back("office");
  if (find_soffice()) routes.push_back("libreoffice");
  if (WORDS_ONLY.count(ext)) routes.push_back("text");
  return routes;
}

// Any change of path, size, modification time or routes makes a new key. Since the routes are part
// of it, installing LibreOffice makes a file that had a words-only copy convert afresh. Links to
// one file share a key through the canonical path.
std::string cache_key(const fs::path& src, const std::vector<std::string>& routes) {
  fs::path real = fs::canonical(src);
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), real.string());
  // Nanoseconds tell apart two saves within one second: 5 s and 7 ns give 5000000007.
  long long mtime_ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  std::string names;
  for (const auto& r : routes) names += (names.empty() ? "" : ",") + r;
  return sha1_hex20(real.string() + "|" + std::to_string(st.st_size) + "|" + std::to_string(mtime_ns) + "|" + names);
}

// Our own files only: "<key>.pdf", "<key>.json" and the work files, so a wrong folder
// never loses anything else.
bool is_cache_file(const std::string& name) {
  if (name.size() < 20) return false;
  // Keys are written in lower-case hex, so a name with an upper-case digit is not one of ours.
  for (int i = 0; i < 20; ++i)
    if (!std::isxdigit((unsigned char)name[i]) || std::isupper((unsigned char)name[i])) return false;
  std::string rest = name.substr(20);
  return rest == ".pdf" || rest == ".json" || (rest.size() > 9 && rest.ends_with(".part.pdf")) ||
         (rest.size() > 10 && rest.ends_with(".words.pdf"));
}

void tidy(const fs::path& dir) {
  // KEEP_DAYS of 3 makes 72 hours. A cache hit renews the file times, so the age counts from the
  // last use, not from the conversion.
  auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(24 * KEEP_DAYS);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so trouble with one file doesn't end the sweep.
    std::error_code one;
    if (!it->is_regular_file(one) || !is_cache_file(it->path().filename().string())) continue;
    auto when = fs::last_write_time(it->path(), one);
    if (!one && when < cutoff) fs::remove(it->path(), one);
  }
}

std::optional<PdfCopyInfo> cached(const fs::path& pdf, const fs::path& json) {
  std::error_code ec;
  // Both files must be there: the JSON is written last, so a PDF without it comes from a
  // conversion that didn't finish.
  if (!fs::is_regular_file(pdf, ec) || !fs::is_regular_file(json, ec)) return std::nullopt;
  try {
    Record record = Record::parse(read_file(json));
    PdfCopyInfo info{pdf, record.at("kind").get<std::string>(), record.at("via").get<std::string>(),
                     record.at("text_only").get<bool>(), record.value("note", std::string())};
    auto now = fs::file_time_type::clock::now();
    fs::last_write_time(pdf, now, ec);
    fs::last_write_time(json, now, ec);
    return info;
  } catch (...) {
    // A record that can't be read or lacks a field counts as a miss, and the file is converted
    // again.
    return std::nullopt;
  }
}

std::string random_tag() {
  unsigned char bytes[6];
  RAND_bytes(bytes, sizeof bytes);
  std::string tag;
  // 256 is a multiple of 16, so the remainder favours no digit; six digits give 16,777,216 tags.
  for (unsigned char b : bytes) tag += "0123456789abcdef"[b % 16];
  return tag;
}

// What MuPDF lays out can neither be stopped nor bounded from outside, so these routes read
// in a copy of the program with limits of its own.
std::string lay_out(const std::vector<std::string>& words) {
  if (words.size() != 3) throw std::runtime_error("lay-out takes a route, a file and a copy");
  if (words[0] == "mupdf") routes::via_mupdf(words[1], words[2]);
  else routes::via_text(words[1], words[2]);
  // The result is the work file itself, so there is no text to send back.
  return "";
}
const ChildJobName kLayOut("lay-out", lay_out);

void laid_out_in_child(const std::string& route, const fs::path& src, const fs::path& work, const ChildLimits& limits) {
  try {
    run_in_child("lay-out", {route, src.string(), work.string()}, limits);
  } catch (const ChildTimedOut&) {
    // As a plain UserError this joins the sentences to_pdf collects without setting its timed_out
    // flag. ChildOutOfMemory is not caught here and ends in to_pdf's last handler, which logs it.
    throw UserError(file_name(src) + " took too long to open - it may be damaged.");
  }
}

// Answers the route's note on the copy, or "".
std::string run_route(const std::string& route, const fs::path& src, const fs::path& work,
                      const std::optional<std::string>& kind, double libreoffice_seconds, const ChildLimits& limits) {
  // The image route is the only one with a note of its own; the others answer "".
  if (route == "image") return routes::via_image(src, work);
  if (route == "office") routes::via_office(src, work, kind);
  else if (route == "libreoffice") routes::via_libreoffice(src, work, libreoffice_seconds);
  else laid_out_in_child(route, src, work, limits);
  return "";
}

// Opening the copy is also the test that it is a readable PDF: a failure here throws and counts as
// a failure of the route.
int page_count_of(const fs::path& pdf) {
  DocPtr doc = open_pdf_bytes(read_file(pdf));
  return mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, doc.get()); });
}

std::string needs_converter(const std::string& ext, const std::optional<std::string>& kind) {
  return "Opening " + ext + " files needs Microsoft " + msoffice::label(kind) +
         " or the free LibreOffice add-on. On the home screen choose Convert to PDF to install LibreOffice.";
}

// Sentences are recognised by this exact phrase, so rewording a password message elsewhere changes
// how to_pdf ends.
bool has_password_words(const std::string& sentence) { return sentence.find("password-protected") != std::string::npos; }

// Why a copy shows the words only, from what became of the routes before it.
std::string words_only_note(bool libreoffice_tried, bool timed_out) {
  // Asked first because a LibreOffice timeout also sets the failed flag, and the more exact reason
  // should win.
  if (timed_out) return "This shows the words only - LibreOffice couldn't convert it in time.";
  if (libreoffice_tried) return "This shows the words only - LibreOffice couldn't convert it.";
  return "This shows the words only - its look needs Microsoft Office or the free LibreOffice add-on.";
}

}  // namespace

Record PdfCopyInfo::record() const {
  Record out{{"pdf", pdf.string()}, {"kind", kind}, {"via", via}, {"text_only", text_only}};
  if (!note.empty()) out["note"] = note;
  return out;
}

bool can_open(const fs::path& path) {
  try {
    return OPENABLE.count(lower_extension(path)) > 0;
  } catch (...) {
    return false;
  }
}

std::string kind_label(const fs::path& path) {
  std::string ext = lower_extension(path);
  // CSV comes before OFFICE so that an extension in both needs no look at its Office kind.
  if (CSV.count(ext)) return "spreadsheet";
  if (OFFICE.count(ext)) {
    auto kind = msoffice::kind_of(path);
    if (kind == "word") return "Word document";
    if (kind == "excel") return "spreadsheet";
    return "presentation";
  }
  if (IMAGE_EXTS.count(ext)) return "picture";
  // .svg is in MUPDF too, so it has to be named before the e-book test.
  if (ext == ".svg") return "drawing";
  if (MUPDF.count(ext)) return "e-book";
  return "text file";
}

// Swallows a failure of the log itself, which would otherwise replace the outcome of the
// conversion.
void tools_log(const std::string& message) {
  try {
    log().warning(message);
  } catch (...) {
  }
}

PdfCopyInfo to_pdf(const fs::path& src, const fs::path& cache_dir, double libreoffice_seconds,
                   const ChildLimits& limits) {
  std::string name = file_name(src);
  std::string ext = lower_extension(src);
  if (!OPENABLE.count(ext)) throw UserError(name + " isn't a kind of file this app can open.");
  need_regular_file(src);
  fs::create_directories(cache_dir);
  tidy(cache_dir);
  auto kind = office_kind(ext, src);
  auto routes = routes_for(ext, kind);
  std::string key = cache_key(src, routes);
  fs::path pdf = cache_dir / (key + ".pdf");
  fs::path json = cache_dir / (key + ".json");
  // A hit skips the password check and all converters. It comes after tidy, so a copy unused for
  // over three days is already gone and is made again.
  if (auto hit = cached(pdf, json)) return *hit;
  if (routes.empty()) throw UserError(needs_converter(ext, kind));

  // A protected Office file is named as such before any converter wastes time on it.
  if (kind) {
    std::string locked = routes::password_problem(src);
    if (!locked.empty()) throw UserError(locked);
  }

  std::vector<std::string> problems;
  // Both describe routes that came earlier in the loop and exist for the words-only note.
  bool timed_out = false, libreoffice_failed = false;
  // Each call its own work file, so two conversions of one file never meet.
  fs::path work = cache_dir / (key + "." + random_tag() + ".part.pdf");
  for (const auto& route : routes) {
    std::error_code ec;
    // Clears what a failed route may have left, so its pages can't pass for the next one's.
    fs::remove(work, ec);
    try {
      std::string note = run_route(route, src, work, kind, libreoffice_seconds, limits);
      // Thrown inside the try, so an empty copy only fails this route and the next still gets its
      // turn.
      if (page_count_of(work) < 1) throw UserError(name + " came out empty.");
      PdfCopyInfo info{pdf, kind_label(src), route, route == "text" && WORDS_ONLY.count(ext) > 0, note};
      if (info.text_only) info.note = words_only_note(libreoffice_failed, timed_out);
      if (timed_out) {
        // Kept for this tab only (tidied like any copy), never found as the file's copy.
        info.pdf = cache_dir / (key + ".words.pdf");
        fs::rename(work, info.pdf);
        return info;
      }
      // The work file is in the same folder, so the rename puts a finished PDF in place in one
      // step. The JSON follows, because cached takes the pair as complete once both exist.
      fs::rename(work, pdf);
      Record record{{"kind", info.kind}, {"via", info.via}, {"text_only", info.text_only}};
      if (!info.note.empty()) record["note"] = info.note;
      write_file_atomic(json, dump_file_json(record));
      return info;
    } catch (const Stopped&) {
      // Stopped is handled apart from the rest so that the last handler can't turn it into one
      // more failed route.
      fs::remove(work, ec);
      throw;
    } catch (const routes::RouteTimedOut& e) {
      // RouteTimedOut is a UserError, so its handler must stand before that one or the flag would
      // never be set.
      timed_out = true;
      problems.emplace_back(e.what());
    } catch (const UserError& e) {
      problems.emplace_back(e.what());
    } catch (const OfficeError& e) {
      problems.emplace_back(e.what());
    } catch (const ToolError& e) {
      problems.emplace_back(e.what());
    } catch (...) {
      // The details go to the log, while the person gets a general sentence.
      tools_log(route + " could not convert " + name + ": " + describe_failure(std::current_exception()));
      problems.push_back(name + " couldn't be read - it may be damaged.");
    }
    fs::remove(work, ec);
    // Reached only after a failure, since success returns and a stop rethrows.
    libreoffice_failed = libreoffice_failed || route == "libreoffice";
    // Each handler that gets here has added a sentence, so back() exists. A password problem ends
    // the loop without trying the remaining routes.
    if (has_password_words(problems.back())) break;
  }
  for (const auto& problem : problems)
    if (has_password_words(problem)) throw UserError(problem);
  // The last route's sentence is reported: when LibreOffice and then the text route fail, the
  // person reads the text route's. The list can't be empty, because an empty route list was
  // refused above.
  throw UserError(problems.back());
}

}  // namespace oz

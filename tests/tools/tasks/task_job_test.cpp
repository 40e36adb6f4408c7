// Task jobs place each result beside its source (or where asked) under a free name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/tools/convert_fixtures.h"
#include "tests/tools/pdf_picture/tool_fixtures.h"
#include "tests/tools/tool_fixtures.h"
#include "tests/tools/tasks/task_test_util.h"
#include "tools/finders.h"
#include "tools/tasks/task_items.h"
#include "tools/tasks/task_job.h"
#include "tools/tasks/task_place.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Runs whole tasks and checks where their results end up: the name, the folder, the note and what
// is left on disk after a failure. Most tests start from small generated files in a temporary
// folder and read the status record, then confirm it against the directory itself. The last two go
// below the tasks to the naming rules and to the placing step, which many threads call at once.
// This helper joins the output names with bars so that names and their order are compared in one
// go.
std::string output_names(const Record& status) {
  std::string out;
  for (const Record& o : status["outputs"]) out += (out.empty() ? "" : "|") + o["name"].get<std::string>();
  return out;
}

// Reads in binary so the bytes arrive unchanged. A file that can't be opened gives an empty
// string, not an error.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TaskJob, SmallerPlacesStemSmallJpgWithItsSizeNote) {
  test::TempDir dir("task-smaller");
  test::write_clear_png(dir / "logo.png");
  Record status = test::run_task("smaller", {(dir / "logo.png").string()});
  ASSERT_EQ(status["state"], "done") << status.dump();
  // Must stop the test on a mismatch, because the following lines index the first output.
  ASSERT_EQ(output_names(status), "logo_small.jpg");
  const Record& out = status["outputs"][0];
  EXPECT_EQ(out["folder"], dir.path().string());
  EXPECT_TRUE(fs::exists(dir / "logo_small.jpg"));
  // The note reads "source size → result size", built here with the same size_text wording.
  EXPECT_EQ(out["note"], size_text(fs::file_size(dir / "logo.png")) + " → " + out["size"].get<std::string>());
}

TEST(TaskJob, PicturesKeepTheirStemTakeANumberWhenTakenAndASuffixForTheSameKind) {
  test::TempDir dir("task-pictures");
  test::write_heic(dir / "IMG_7.heic");
  test::write_photo(dir / "beach.jpg", 64, 48);
  Record first = test::run_task("pictures", {(dir / "IMG_7.heic").string(), (dir / "beach.jpg").string()});
  ASSERT_EQ(first["state"], "done") << first.dump();
  // A JPG turned into a JPG would take its source's own name, hence the _converted suffix, while
  // the HEIC can keep its bare stem. The outputs come in name order, not in the order given.
  EXPECT_EQ(output_names(first), "beach_converted.jpg|IMG_7.jpg");
  // IMG_7.jpg from the first run is still there, so the same job must step aside to "(2)" and
  // leave it alone.
  Record second = test::run_task("pictures", {(dir / "IMG_7.heic").string()});
  EXPECT_EQ(output_names(second), "IMG_7 (2).jpg");
}

TEST(TaskJob, EveryPageSplitGoesIntoAFreePagesFolder) {
  test::TempDir dir("task-split");
  test::ghostscript_pdf(dir / "deck.pdf", {"one", "two"});
  Record options{{"mode", "Every page as its own file"}};
  EXPECT_EQ(output_names(test::run_task("split", {(dir / "deck.pdf").string()}, options)), "deck_pages");
  // The whole folder gets the number when its name is taken; the pages inside keep their plain
  // names and aren't mixed into the first folder.
  Record again = test::run_task("split", {(dir / "deck.pdf").string()}, options);
  EXPECT_EQ(output_names(again), "deck_pages (2)");
  EXPECT_EQ(again["outputs"][0]["is_dir"], true);
  EXPECT_EQ(test::names_in(dir / "deck_pages (2)"), (std::vector<std::string>{"deck_p001.pdf", "deck_p002.pdf"}));
}

TEST(TaskJob, ResultsGoWhereAskedAndAVanishedFolderStopsTheJob) {
  test::TempDir dir("task-save-to");
  test::ghostscript_pdf(dir / "a.pdf", {"a"});
  test::ghostscript_pdf(dir / "b.pdf", {"b"});
  fs::create_directory(dir / "out");
  std::vector<std::string> both = {(dir / "a.pdf").string(), (dir / "b.pdf").string()};
  // Two things are cleaned here: the spaces around the folder are trimmed, and the path parts of
  // the name are dropped so the result is x.pdf inside out.
  Record done = test::run_task("combine", both, {{"save_to", " " + (dir / "out").string() + " "}, {"name", "../../x"}});
  ASSERT_EQ(done["state"], "done") << done.dump();
  EXPECT_EQ(test::names_in(dir / "out"), std::vector<std::string>{"x.pdf"});
  Record gone = test::run_task("combine", both, {{"save_to", (dir / "deleted").string()}});
  EXPECT_EQ(gone["state"], "error");
  EXPECT_EQ(gone["error"], "The folder chosen under 'Save results in' doesn't exist any more.");
  EXPECT_EQ(test::names_in(dir / "out"), std::vector<std::string>{"x.pdf"});
  // Combined.pdf beside the sources is where a silent fallback would have put the result; the job
  // must stop instead.
  EXPECT_FALSE(fs::exists(dir / "Combined.pdf"));
}

TEST(TaskJob, QrCodeLandsOnTheDesktopElseInTheHomeFolder) {
  test::TempDir dir("task-qr");
  test::HomeAt home(dir.path());
  // No desktop folder exists yet in this home, so the result goes into the home folder itself.
  Record in_home = test::run_task("qr", {}, {{"text", "https://example.org"}});
  ASSERT_EQ(in_home["state"], "done") << in_home.dump();
  EXPECT_EQ(in_home["outputs"][0]["folder"], dir.path().string());
  fs::create_directory(dir / "Bureau");
  fs::create_directories(dir / ".config");
  // The desktop's name depends on the person's language, so it has to be read from this XDG file.
  // "Bureau" shows that no fixed "Desktop" is assumed.
  test::write_text(dir / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  Record on_desktop = test::run_task("qr", {}, {{"text", "https://example.org"}});
  EXPECT_EQ(on_desktop["outputs"][0]["folder"], (dir / "Bureau").string());
}

// The count comes from every FAILED line of the job, not from what is still in the log.
TEST(TaskJob, WhenEveryFileFailsTheSentenceCountsThem) {
  if (!find_ffmpeg()) GTEST_SKIP() << "FFmpeg is not installed";
  test::TempDir dir("task-all-failed");
  test::write_text(dir / "fake.mp3", "not audio");
  test::write_text(dir / "other.wav", "not audio either");
  // The endings promise audio but the contents are plain text, so the conversion fails for both
  // files, and the sentence must say 2 files where the single run below says 1 file.
  Record two = test::run_task("media_convert", {(dir / "fake.mp3").string(), (dir / "other.wav").string()},
                              {{"format", "WAV audio only"}});
  EXPECT_EQ(two["state"], "error");
  EXPECT_EQ(two["error"], "It didn't work for 2 files. The file may be damaged or protected - see Details.");
  Record one = test::run_task("media_convert", {(dir / "fake.mp3").string()}, {{"format", "MP3 audio only"}});
  EXPECT_EQ(one["error"], "It didn't work for 1 file. The file may be damaged or protected - see Details.");
  // Only the sources remain: a failed conversion leaves no partial result beside them.
  EXPECT_EQ(test::names_in(dir.path()), (std::vector<std::string>{"fake.mp3", "other.wav"}));
}

// A converter that says it made a PDF, and made one without pages.
TEST(TaskJob, APdfResultWithoutPagesIsNeverPlaced) {
  test::TempDir dir("task-empty-pdf");
  fs::create_directories(dir / "bin");
  test::write_script(dir / "bin" / "soffice",
                     "while [ $# -gt 0 ]; do [ \"$1\" = --outdir ] && out=\"$2\"; last=\"$1\"; shift; done\n"
                     "name=$(basename \"$last\"); printf '%%PDF-1.4\\n%%%%EOF\\n' > \"$out/${name%.*}.pdf\"\n");
  test::OnPath on_path(dir / "bin");
  test::write_text(dir / "letter.txt", "Dear Ada");
  Record status = test::run_task("convert", {(dir / "letter.txt").string()});
  EXPECT_EQ(status["state"], "error") << status.dump();
  EXPECT_EQ(status["error"], "It didn't work for 1 file. The file may be damaged or protected - see Details.");
  // The reason is logged under the result's name, letter.pdf, not under the source's.
  EXPECT_EQ(status["log"].back(), "FAILED letter.pdf: the result came out without readable pages");
  EXPECT_EQ(test::names_in(dir.path()), (std::vector<std::string>{"bin", "letter.txt"}));
}

TEST(ResultPlacing, FreeNamesFollowTheNumbering) {
  EXPECT_EQ(numbered_name("a.pdf", false, 1), "a.pdf");
  EXPECT_EQ(numbered_name("a.pdf", false, 2), "a (2).pdf");
  // With true the dot isn't treated as the start of an extension, so the number goes behind the
  // whole name. With false it goes before the extension, unless there is none or the only dot
  // leads the name.
  EXPECT_EQ(numbered_name("Holiday.2024", true, 3), "Holiday.2024 (3)");
  EXPECT_EQ(numbered_name("README", false, 2), "README (2)");
  EXPECT_EQ(numbered_name(".bashrc", false, 2), ".bashrc (2)");
  Paths items = {"/x/scan.pdf", "/y/scan 2.pdf", "/z/other.pdf"};
  // Both "scan" and "scan 2" begin this result's name, so the more exact stem has to win; taking
  // the first match would place the file in /x.
  EXPECT_EQ(*source_for("scan 2_small.pdf", items), "/y/scan 2.pdf");
  EXPECT_EQ(*source_for("scan_small.pdf", items), "/x/scan.pdf");
  // A name that matches no source belongs to the first item; only an empty list gives no source at
  // all.
  EXPECT_EQ(*source_for("Combined.pdf", items), "/x/scan.pdf");
  EXPECT_FALSE(source_for("a", {}));
}

// Many jobs placing the same name into one folder at once: every result survives.
TEST(ResultPlacing, ConcurrentPlacementsNeverOverwrite) {
  test::TempDir dir("task-race");
  fs::create_directory(dir / "dest");
  std::vector<fs::path> others = {dir.path()};
  struct stat here {}, shm {};
  // Comparing device numbers tells whether /dev/shm is really another file system. A rename can't
  // cross that border, so those files exercise a different way of placing than the ones that stay
  // on one system.
  if (::stat(dir.path().c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev)
    others.push_back("/dev/shm");  // also across file systems
  constexpr int kEach = 8;
  std::vector<fs::path> files;
  for (size_t s = 0; s < others.size(); ++s)
    for (int i = 0; i < kEach; ++i) {
      // /dev/shm is shared by the whole machine, so the process id keeps parallel test runs apart.
      // The running number is unique too: with eight per place, the first folder of the second
      // place gets 1 * 8 + 0 = 8.
      fs::path folder = others[s] / ("kavrin_race_" + std::to_string(::getpid()) + "_" + std::to_string(s * kEach + i));
      fs::create_directories(folder);
      files.push_back(folder / "result.txt");
      // Each file holds its own number, which later shows whose result survived.
      test::write_text(files.back(), std::to_string(s * kEach + i));
    }
  std::vector<std::thread> threads;
  // All threads ask for the same target name, so they compete for each free number. They are
  // joined before dir and files go out of use.
  for (const fs::path& f : files) threads.emplace_back([&, f] { place_result(f, dir / "dest", "result.txt"); });
  for (auto& t : threads) t.join();
  std::set<std::string> seen;
  for (const std::string& name : test::names_in(dir / "dest")) seen.insert(contents(dir / "dest" / name));
  // The set drops equal contents, so a lost or overwritten result would make it smaller than the
  // number of files placed.
  EXPECT_EQ(seen.size(), files.size());
  EXPECT_EQ(test::names_in(dir / "dest").size(), files.size());  // no hidden copies left
  // The folders in /dev/shm lie outside the temporary folder and have to be removed by hand.
  for (const fs::path& f : files) fs::remove_all(f.parent_path());
}

}  // namespace
}  // namespace oz

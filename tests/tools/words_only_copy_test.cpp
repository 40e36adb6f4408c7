// A Word file LibreOffice can't convert in time: the words-only copy says so, isn't kept as
// the file's copy, and a long opening can be stopped. The LibreOffice here is a stand-in.
#include <gtest/gtest.h>

#include <thread>

#include "app/compose.h"
#include "base/files.h"
#include "base/stop_request.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/tools/convert_fixtures.h"
#include "tests/tools/tool_fixtures.h"
#include "tools/convert/convert.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInTime = "This shows the words only - LibreOffice couldn't convert it in time.";

// Sets up one fake soffice for a test: a one-paragraph Word file, a cache folder, and a log that
// gains a line per run. The `then` argument decides how the program ends, so each test picks a
// hang or a failure.
struct StandIn {
  test::TempDir dir{"standin"};
  fs::path docx = dir / "report.docx", cache = dir / "opened", runs = dir / "runs";
  std::optional<test::OnPath> on_path;
  // A LibreOffice that notes each run and then does `then`.
  explicit StandIn(const std::string& then) {
    test::write_zip(docx, {{"word/document.xml",
                            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                            "<w:body><w:p><w:r><w:t>Quarterly figures for the harbour</w:t></w:r></w:p></w:body>"
                            "</w:document>"}});
    fs::create_directories(dir / "bin");
    // The log line is written before `then` runs, so a run counts as soon as it starts, even if it
    // never finishes.
    test::write_script(dir / "bin" / "soffice", "echo run >> '" + runs.string() + "'\n" + then + "\n");
    // Filled in only now, because the bin folder and its script must exist first. Declared after
    // `dir`, it is also destroyed before it.
    on_path.emplace(dir / "bin");
  }
  size_t run_count() const {
    // There is no log until the first run, which means zero runs rather than an error.
    if (!fs::exists(runs)) return 0;
    std::string text = read_file(runs);
    return size_t(std::count(text.begin(), text.end(), '\n'));
  }
  std::vector<std::string> cache_files() const { return test::names_in(cache); }
};

TEST(WordsOnlyCopy, AfterATimeOutItSaysSoAndTheNextOpenTriesLibreOfficeAgain) {
  StandIn standin("exec sleep 600");
  // The limit of 0.5 is far below the 600 second sleep, so the conversion can't finish in time.
  PdfCopyInfo first = to_pdf(standin.docx, standin.cache, 0.5);
  EXPECT_EQ(first.via, "text");
  EXPECT_TRUE(first.text_only);
  EXPECT_EQ(first.note, kInTime);
  EXPECT_EQ(first.record()["note"], kInTime);
  EXPECT_NE(test::pdf_words(first.pdf).find("Quarterly figures"), std::string::npos);
  // Nothing in the cache answers for the file: no record beside the copy.
  for (const auto& name : standin.cache_files()) EXPECT_FALSE(name.ends_with(".json")) << name;

  PdfCopyInfo again = to_pdf(standin.docx, standin.cache, 0.5);
  // A second run shows that the timed-out copy wasn't reused.
  EXPECT_EQ(standin.run_count(), 2u);
  EXPECT_EQ(again.note, kInTime);
}

TEST(WordsOnlyCopy, ACopyAfterLibreOfficeFailedIsKeptWithItsNote) {
  StandIn standin("exit 1");
  PdfCopyInfo first = to_pdf(standin.docx, standin.cache);
  EXPECT_EQ(first.note, "This shows the words only - LibreOffice couldn't convert it.");
  PdfCopyInfo again = to_pdf(standin.docx, standin.cache);
  // Still one run after two calls: the second answer came from the cache, with the same path and
  // note.
  EXPECT_EQ(standin.run_count(), 1u);
  EXPECT_EQ(again.pdf, first.pdf);
  EXPECT_EQ(again.note, first.note);
}

TEST(WordsOnlyCopy, ALongOpeningStopsWhenAskedAndLeavesNothingBehind) {
  StandIn standin("exec sleep 600");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::thread asker([&] {
    // Waits for the run to start, so the stop lands in the middle of a conversion and not before
    // it.
    test::wait_until([&] { return standin.run_count() > 0; });
    flag->store(true);
  });
  {
    StopWhen stop(flag);
    EXPECT_THROW(to_pdf(standin.docx, standin.cache), Stopped);
  }
  asker.join();
  // Even the partial work of the stopped call must be gone from the cache folder.
  EXPECT_TRUE(standin.cache_files().empty());

  // Through the bridge: the page's open_stop with the path it opened.
  auto bridge = make_bridge();
  std::string path = standin.docx.string();
  std::thread stopper([&] {
    // The log already holds the run from the first half, so only a count above 1 means that the
    // bridge's own conversion has begun.
    test::wait_until([&] { return standin.run_count() > 1; });
    bridge->tab_call(nullptr, "open_stop", Record::array({path}));
  });
  // This call blocks until the conversion ends, so open_stop has to be answered from the other
  // thread meanwhile.
  Record answer = bridge->tab_call(nullptr, "open_file", Record::array({path}));
  stopper.join();
  EXPECT_EQ(answer, (Record{{"cancelled", true}, {"status", "Stopped - report.docx wasn't opened."}}));
  // With nothing being opened any more, the same request reports that it stopped nothing.
  EXPECT_EQ(bridge->tab_call(nullptr, "open_stop", Record::array({path})), (Record{{"stopped", false}}));
}

}  // namespace
}  // namespace oz

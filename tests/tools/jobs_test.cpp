// The job registry, the task calls' wrapper and wording, result names and add-on status.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "document/mupdf/mu_context.h"
#include "app/compose.h"
#include "base/errors.h"
#include "base/safe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tools/child_process.h"
#include "tools/jobs.h"
#include "tools/out_path.h"
#include "tools/task_safe.h"
#include "tools/tool_errors.h"

namespace oz {
namespace {

// Finished without ever having run, so a registry may drop it from the moment it is added.
JobPtr finished_job() {
  auto job = std::make_shared<Job>("test");
  job->finish();
  return job;
}

TEST(JobRegistry, KeepsEveryRunningJobAndDropsFinishedOnesOldestFirst) {
  JobRegistry registry;
  std::vector<JobPtr> running;
  // One more than the 50 jobs that the registry shrinks back to when it can.
  for (int i = 0; i < 51; ++i) {
    running.push_back(std::make_shared<Job>("test"));
    registry.add(running.back());
  }
  EXPECT_EQ(registry.size(), 51u);  // none may go while it runs
  // Finishing alone removes nothing; the jobs stay until the next add makes room.
  for (int i = 0; i < 3; ++i) running[i]->finish();
  // Only as many go as are needed to reach 50, so running[2] stays although it has finished too.
  registry.add(finished_job());     // 52 held: the two oldest finished ones go
  EXPECT_EQ(registry.size(), 50u);
  EXPECT_FALSE(registry.find(running[0]->id()));
  EXPECT_FALSE(registry.find(running[1]->id()));
  EXPECT_TRUE(registry.find(running[2]->id()));
  EXPECT_TRUE(registry.find(running[50]->id()));
}

TEST(JobRegistry, StartRunsTheBodyAndAFailureBecomesTheJobsSentence) {
  JobRegistry registry;
  auto job = std::make_shared<Job>("test");
  // The body never calls finish(): the exception it throws is what ends the job. It runs away from
  // this thread, hence the bounded wait below before the status is read.
  Record started = registry.start(job, [](Job& j) {
    // The spaces and the newline at the end are trimmed, and the blank line after it leaves no
    // entry and doesn't replace the progress text.
    j.log("Reading a.pdf  \n");
    j.log("   ");
    throw ToolError("Page 9\ndoesn't exist.");
  });
  EXPECT_EQ(started["job"], job->id());
  ASSERT_TRUE(test::wait_until([&] { return !job->running(); }));
  Record status = job->snapshot();
  EXPECT_EQ(status["state"], "error");
  // The line break in the message has become a space, so the sentence fits on one line.
  EXPECT_EQ(status["error"], "Page 9 doesn't exist.");
  EXPECT_EQ(status["log"], Record::array({"Reading a.pdf"}));
  EXPECT_EQ(status["progress"], "Reading a.pdf");
  EXPECT_EQ(job->id().size(), 12u);
}

TEST(JobRegistry, StatusReadsWhileJobsWriteAndStart) {
  JobRegistry registry;
  auto job = std::make_shared<Job>("test");
  std::atomic<bool> stop{false};
  // Three threads meet here: this body writes its log, the starter adds jobs to the registry, and
  // the main thread looks up and reads the same job throughout.
  registry.start(job, [&](Job& j) {
    for (int i = 0; i < 2000; ++i) j.log("line " + std::to_string(i));
    j.finish();
  });
  std::thread starter([&] {
    // A hundred finished jobs are twice what the registry keeps, so jobs are being dropped while
    // the main thread searches.
    for (int i = 0; i < 100; ++i) registry.add(finished_job());
    stop = true;
  });
  while (!stop || job->running()) {
    // Once finished, the job may be pushed out by the later ones.
    if (JobPtr found = registry.find(job->id())) {
      // The body logs 2000 lines but a snapshot holds at most 300 of them.
      EXPECT_LE(found->snapshot()["log"].size(), 300u);
    }
  }
  starter.join();
  // The test's own pointer keeps the job readable after the registry has let it go. The last line
  // is there, so the log drops its oldest lines, not its newest.
  EXPECT_EQ(job->snapshot()["log"].back(), "line 1999");
}

TEST(TaskWording, EachFailureKindHasItsSentence) {
  // The auto parameter keeps each failure's own type. Taken as a std::exception it would be
  // sliced, and the wording could no longer tell the kinds apart.
  auto sentence = [](auto failure) { return task_friendly(std::make_exception_ptr(failure)); };
  EXPECT_EQ(sentence(ToolError("Two\n  lines")), "Two lines");
  EXPECT_EQ(sentence(std::filesystem::filesystem_error("x", std::make_error_code(std::errc::permission_denied))),
            "Linux won't let Orlenzo write there - a file or its folder may be read-only. Check its permissions and try again.");
  EXPECT_EQ(sentence(std::system_error(std::make_error_code(std::errc::no_such_file_or_directory))),
            "A file can't be found - it may have been moved or deleted.");
  EXPECT_EQ(sentence(std::system_error(std::make_error_code(std::errc::filename_too_long))), NAME_TOO_LONG);
  EXPECT_EQ(sentence(std::system_error(std::make_error_code(std::errc::is_a_directory))), FOLDER_IN_THE_WAY);
  EXPECT_EQ(sentence(std::system_error(std::make_error_code(std::errc::too_many_symbolic_link_levels))), LINK_LOOP);
  // The type is a plain runtime_error, so only the message can show that a password is the cause.
  EXPECT_EQ(sentence(std::runtime_error("cannot decrypt stream")),
            "One of the files is locked with a password. Open it and choose Share, Remove password for a copy without the password.");
  EXPECT_EQ(sentence(FileDataError("no objects found")), "One of the PDFs looks damaged, so it couldn't be read.");
  EXPECT_EQ(sentence(PictureUnreadable("cannot identify image file")),
            "One of the pictures couldn't be read - it may be damaged or not really a picture.");
  EXPECT_EQ(sentence(BadZip("bad")), "That zip file is damaged, or isn't really a zip.");
  EXPECT_EQ(sentence(ProgramTimeout("late")), "That took too long and was stopped. Try fewer or smaller files.");
  // A failure of no known kind gets the general sentence, and its own text "odd" isn't shown.
  EXPECT_EQ(sentence(std::logic_error("odd")),
            "Something went wrong while working on your files. Details were saved to the log file.");
}

TEST(TaskCalls, StatusAddonsAndInstallAnswerThroughTheBridge) {
  auto bridge = make_bridge();
  // No job has this id; an unknown one is answered like one that has been dropped.
  Record forgotten = bridge->tab_call(nullptr, "task_status", Record::array({"000000000000"}));
  EXPECT_EQ(forgotten, Record({{"error", "That job has finished and been forgotten - run it again."}}));

  auto job = std::make_shared<Job>("test");
  // Added to the registry that the bridge reads, but not started, so it stays "running" until the
  // test finishes it.
  job_registry().add(job);
  job->log("half way");
  Record status = bridge->tab_call(nullptr, "task_status", Record::array({job->id()}));
  EXPECT_EQ(status["state"], "running");
  EXPECT_EQ(status["progress"], "half way");
  // The shared registry outlives this test and never drops a running job, so the job has to be
  // finished here.
  job->finish();

  Record addons = bridge->tab_call(nullptr, "addons", Record::array())["addons"];
  ASSERT_EQ(addons.size(), 3u);
  EXPECT_EQ(addons[0]["key"], "libreoffice");
  EXPECT_EQ(addons[1]["key"], "tesseract");
  EXPECT_EQ(addons[2]["key"], "ffmpeg");
  for (const auto& a : addons) EXPECT_FALSE(a["can_install"].get<bool>());

  EXPECT_EQ(bridge->tab_call(nullptr, "addon_install", Record::array({"nope"})),
            Record({{"error", "Unknown add-on."}}));
  // Copied into a string because setenv may invalidate the pointer that getenv returned. With PATH
  // pointing nowhere no installed program is found, so the answer is the same on every computer.
  // PATH is put back before the check, so later tests find their programs.
  std::string saved = std::getenv("PATH");
  setenv("PATH", "/nonexistent", 1);
  Record missing = bridge->tab_call(nullptr, "addon_install", Record::array({"tesseract"}));
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(missing["error"],
            "Install Tesseract with this computer's package manager (for example: sudo apt install tesseract-ocr) or "
            "from https://tesseract-ocr.github.io/tessdoc/Installation.html, then press Check again.");
  // A wrong argument is worded by the task table, never escapes.
  EXPECT_EQ(bridge->tab_call(nullptr, "task_status", Record::array())["error"],
            "Something went wrong while working on your files. Details were saved to the log file.");
}

TEST(OutPath, TakesTheFirstFreeNumberedName) {
  test::TempDir dir;
  test::write_bytes(dir / "scan.pdf", "x");
  Record options{{"outdir", (dir / "out").string()}};
  EXPECT_EQ(out_path(dir / "scan.pdf", options, "_small"), dir / "out" / "scan_small.pdf");
  test::write_bytes(dir / "out" / "scan_small.pdf", "x");
  test::write_bytes(dir / "out" / "scan_small (1).pdf", "x");
  // The plain name and number 1 are both taken, so the count goes on to 2.
  EXPECT_EQ(out_path(dir / "scan.pdf", options, "_small"), dir / "out" / "scan_small (2).pdf");
  // Beside the source, never the source itself.
  EXPECT_EQ(out_path(dir / "scan.pdf", Record::object()), dir / "scan (1).pdf");
  // The last argument replaces the stem "scan", and since notes.txt is free it gets no number.
  EXPECT_EQ(out_path(dir / "scan.pdf", Record::object(), "", ".txt", "notes"), dir / "notes.txt");
}

}  // namespace
}  // namespace oz

// Zipping and unzipping: members as other zip readers list them, AES with a password, and
// members that would land outside the folder.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <fstream>

#include "tests/support/temp_dir.h"
#include "tests/tools/pdf_picture/tool_fixtures.h"
#include "tests/tools/tasks/task_test_util.h"
#include "tests/tools/tool_fixtures.h"
#include "tools/files/file_tools.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Runs zip and unzip as real jobs and judges them from outside: zipinfo and 7zz read the archives
// made, and extracted files are compared by content. Archives no task would produce are built with
// libzip directly. Results land beside the first input unless save_to names a folder, so the
// layout each test sets up in its temp folder decides the names and paths it expects.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(ZipTask, FolderMembersStartWithItsNameAndSameNamedFilesStayApart) {
  test::TempDir dir("zip-members");
  fs::create_directories(dir / "Photos" / "2024");
  test::write_text(dir / "Photos" / "a.jpg", "a");
  test::write_text(dir / "Photos" / "2024" / "b.jpg", "b");
  fs::create_directory(dir / "Photos" / "empty");
  // Points back at its own parent, so a walk that followed links would go round in circles.
  fs::create_directory_symlink(dir / "Photos", dir / "Photos" / "loop");
  Record one = test::run_task("zip", {(dir / "Photos").string()});
  ASSERT_EQ(one["state"], "done") << one.dump();
  EXPECT_EQ(one["outputs"][0]["name"], "Photos.zip");
  // The exact listing shows that folders get no entries of their own: the empty folder and the
  // link are both absent, and each file keeps its path from "Photos" down.
  EXPECT_EQ(test::program_output({"/usr/bin/zipinfo", "-1", (dir / "Photos.zip").string()}), "Photos/2024/b.jpg\nPhotos/a.jpg\n");

  fs::create_directories(dir / "x");
  fs::create_directories(dir / "y");
  test::write_text(dir / "x" / "scan.pdf", "1");
  test::write_text(dir / "y" / "scan.pdf", "2");
  // Files picked one by one are stored without their folders, so both would be "scan.pdf" and the
  // second becomes "scan (2).pdf". With two items the archive is called Archive, and it goes into
  // x, the first item's folder.
  Record two = test::run_task("zip", {(dir / "x" / "scan.pdf").string(), (dir / "y" / "scan.pdf").string()});
  ASSERT_EQ(two["outputs"][0]["name"], "Archive.zip");
  EXPECT_EQ(test::program_output({"/usr/bin/zipinfo", "-1", (dir / "x" / "Archive.zip").string()}), "scan.pdf\nscan (2).pdf\n");
}

TEST(ZipTask, PasswordMakesAnAesZipThatUnzipsOnlyWithIt) {
  if (!zip_aes_supported()) GTEST_SKIP() << "libzip without AES";
  test::TempDir dir("zip-aes");
  test::write_text(dir / "secret.txt", "the plan");
  // The ä takes more than one byte in UTF-8, so zipping and unzipping must turn the typed password
  // into the same bytes.
  Record zipped = test::run_task("zip", {(dir / "secret.txt").string()}, {{"password", "pässword"}});
  ASSERT_EQ(zipped["state"], "done") << zipped.dump();
  // Searches the whole status, so the password may not turn up in an output name, the log or a
  // message.
  EXPECT_EQ(zipped.dump().find("pässword"), std::string::npos);
  fs::path zip = dir / "secret.zip";
  EXPECT_NE(test::program_output({"/usr/bin/7zz", "l", "-slt", zip.string()}).find("Method = AES-256 Deflate"),
            std::string::npos);
  fs::create_directory(dir / "out");
  struct Refusal {
    const char* typed;
    const char* sentence;
  } refusals[] = {{"", "That zip needs its password - type it under the advanced settings."},
                  {"nope", "That password doesn't open the zip - check it under the advanced settings."}};
  // A missing password and a wrong one get different sentences, and what was typed is not echoed
  // in the refusal.
  for (const auto& [wrong, sentence] : refusals) {
    Record refused = test::run_task("unzip", {zip.string()}, {{"password", wrong}, {"save_to", (dir / "out").string()}});
    EXPECT_EQ(refused["error"], sentence) << wrong;
    EXPECT_EQ(refused.dump().find("nope"), std::string::npos);
  }
  Record opened = test::run_task("unzip", {zip.string()}, {{"password", "pässword"}, {"save_to", (dir / "out").string()}});
  ASSERT_EQ(opened["state"], "done") << opened.dump();
  // The members go into a new folder named after the zip, inside the one given as save_to.
  EXPECT_EQ(read_all(dir / "out" / "secret" / "secret.txt"), "the plan");
}

// A zip with members no unzip of ours may write: climbing out, absolute, a link, and a name
// longer than a file name may be here.
fs::path hostile_zip(const fs::path& file) {
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  auto add = [&](const char* name, const std::string& text) {
    // libzip reads the buffer only at zip_close, when the caller's temporary strings are gone, so
    // it gets its own copy. The final 1 hands that copy over for libzip to free.
    zip_source_t* s = zip_source_buffer(zip, strdup(text.c_str()), text.size(), 1);
    return zip_file_add(zip, name, s, ZIP_FL_ENC_UTF_8);
  };
  add("../x", "out");
  add("/etc/x", "abs");
  // Begins inside the folder and then climbs: "sub/.." is back at the top, and the next ".." is
  // one above it. Looking at the start of the name alone would not catch it.
  add("sub/../../y", "out");
  zip_int64_t link = add("link", "/etc/passwd");
  // Unix modes sit in the upper 16 bits of the attributes. 0120777 is a symbolic link open to
  // everyone, and the member's content is the link's target.
  zip_file_set_external_attributes(zip, zip_uint64_t(link), 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
  // 304 bytes with the ending, over the 255 that common Linux file systems allow for one name.
  add((std::string(300, 'n') + ".txt").c_str(), "long");
  add("kept/ok.txt", "fine");
  // The archive is written to disk here, so the file is not there to use before this call.
  zip_close(zip);
  return file;
}

TEST(UnzipTask, MembersOutsideTheFolderOrLinksAreNotWritten) {
  test::TempDir dir("unzip-hostile");
  fs::create_directories(dir / "in");
  fs::path zip = hostile_zip(dir / "in" / "bad.zip");
  Record status = test::run_task("unzip", {zip.string()});
  ASSERT_EQ(status["state"], "done") << status.dump();
  EXPECT_EQ(status["outputs"][0]["name"], "bad");
  EXPECT_EQ(test::names_in(dir / "in" / "bad"), std::vector<std::string>{"kept"});
  EXPECT_EQ(read_all(dir / "in" / "bad" / "kept" / "ok.txt"), "fine");
  EXPECT_FALSE(fs::exists(dir / "x"));
  // Where "../x" would land, counted from the new folder in/bad.
  EXPECT_FALSE(fs::exists(dir / "in" / "x"));
  EXPECT_FALSE(fs::exists(dir / "y"));
  const Record& log = status["log"];
  // Only kept/ok.txt is written. The other five are the two climbing names, the absolute one, the
  // link and the long name; they are counted in the log, and the job still ends as done.
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Left out 5 of 6 files in bad.zip (names leading outside the folder, links, or names too long for this computer)."),
            log.end())
      << log.dump();
  // A second unzip is placed beside the first.
  EXPECT_EQ(test::run_task("unzip", {zip.string()})["outputs"][0]["name"], "bad (2)");
  test::write_text(dir / "in" / "fake.zip", "not a zip at all");
  EXPECT_EQ(test::run_task("unzip", {(dir / "in" / "fake.zip").string()})["error"],
            "That zip file is damaged, or isn't really a zip.");
}

}  // namespace
}  // namespace oz

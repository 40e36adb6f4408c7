// Files made to hang or sink the app, opened, drawn and saved through the page's calls:
// each is refused with a sentence or handled within bounds, and the app goes on.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/compose.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/safe.h"
#include "document/model/pdf_model.h"
#include "shell/bridge/bridge.h"
#include "shell/files/places.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/shell/hostile_pdfs.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

class HostileFiles : public ::testing::Test {
 protected:
  HostileFiles() : bridge(make_bridge()) { fs::remove_all(config_dir() / "kept"); }

  Record call(const std::string& name, Record args = Record::array()) { return bridge->tab_call(nullptr, name, args); }
  Record open(const fs::path& file) { return call("open_file", Record::array({file.string()})); }
  fs::path fixture(const std::string& name, const std::string& bytes) {
    test::write_bytes(dir / name, bytes);
    return dir / name;
  }

  test::TempDir dir{"hostile-files"};
  std::unique_ptr<Bridge> bridge;
};

// A socket bound at that name; the name stays after the socket is closed.
void bind_socket(const fs::path& file) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = file.string();
  ASSERT_LT(name.size(), sizeof address.sun_path);
  name.copy(address.sun_path, name.size());
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Reading any of these would wait for a writer that never comes, or never end.
TEST_F(HostileFiles, WhatIsNoRegularFileIsRefusedBeforeItIsRead) {
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe.docx").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.pdf");
  fs::create_directory(dir / "folder.txt");
  bind_socket(dir / "s.pdf");
  for (fs::path file : {dir / "pipe.pdf", dir / "pipe.docx", dir / "pipe.png", dir / "folder.pdf",
                        dir / "folder.txt", dir / "s.pdf", fs::path("/dev/zero"), fs::path("/dev/null")}) {
    EXPECT_EQ(open(file).value("error", Record()), NOT_A_FILE) << file;
  }
  // Tools read their files without the page's open: the readers below it refuse them too.
  EXPECT_THROW(PdfModel(dir / "pipe.pdf"), NotAFileError);
  EXPECT_THROW(read_file(dir / "pipe.png"), NotAFileError);
  EXPECT_THROW(read_file("/dev/zero"), NotAFileError);
  // And the app goes on.
  Record opened = open(fixture("real.pdf", test::plain_pdf(2)));
  EXPECT_EQ(opened["pages"].size(), 2u) << opened.dump();
}

// Each way a path can't be followed has its own sentence, whether a file is opened from it
// or saved to it.
TEST_F(HostileFiles, APathThatCantBeFollowedIsNamedForWhatStopsIt) {
  fs::path real = fixture("real.pdf", test::plain_pdf(1));
  fs::create_symlink(dir / "loop-b.pdf", dir / "loop-a.pdf");
  fs::create_symlink(dir / "loop-a.pdf", dir / "loop-b.pdf");
  fs::create_directory(dir / "folder.pdf");
  const char* FOLDER_MISSING = "That folder doesn't exist - choose another.";
  std::string deep;
  for (int i = 0; i < 20; ++i) deep += std::string(250, 'd') + "/";
  struct Case {
    fs::path path;
    const char* opening;
    const char* saving;
  };
  const Case cases[] = {
      {dir / (std::string(300, 'n') + ".pdf"), NAME_TOO_LONG, NAME_TOO_LONG},
      {dir / (deep + "x.pdf"), NAME_TOO_LONG, NAME_TOO_LONG},
      {dir / "loop-a.pdf", LINK_LOOP, LINK_LOOP},
      {real / "x.pdf", FILE_NOT_FOUND, FOLDER_MISSING},
      {dir / "no folder" / "x.pdf", FILE_NOT_FOUND, FOLDER_MISSING},
      {dir / "folder.pdf", NOT_A_FILE, FOLDER_IN_THE_WAY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string().substr(0, 120));
    EXPECT_EQ(open(c.path).value("error", Record()), c.opening);
  }
  ASSERT_EQ(open(real)["pages"].size(), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string().substr(0, 120));
    EXPECT_EQ(call("save_as", {c.path.string()}).value("error", Record()), c.saving);
  }
  EXPECT_EQ(call("save_as", {(dir / "copy.pdf").string()}).value("status", Record()), "Saved as copy.pdf.");
}

// 3,000 frames on a 2000 x 2000 screen in 45 KB: as many pages as one picture's pixels allow.
TEST_F(HostileFiles, APictureOfThousandsOfFramesOpensItsFirstFramesWithANote) {
  std::string gif = "GIF89a" + std::string("\xd0\x07\xd0\x07\x80\x00\x00\x00\x00\x00\xff\xff\xff", 13);
  for (int i = 0; i < 3000; ++i)
    gif += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
  gif += '\x3b';
  Record opened = open(fixture("frames.gif", gif));
  ASSERT_EQ(opened["pages"].size(), 75u) << opened.dump().substr(0, 300);
  EXPECT_EQ(opened["converted"].value("note", Record()), "Only the first 75 pictures were taken.");
}

// 34 levels of forms each drawing the next twice: 2^34 drawings that never end. Each run of
// the page has a budget: the part drawn is shown, the page's text is left out of a search.
TEST_F(HostileFiles, APageThatDrawsWithoutEndIsCutShortAndTheAppGoesOn) {
  Record opened = open(fixture("bomb.pdf", test::drawing_bomb_pdf(34)));
  ASSERT_EQ(opened["pages"].size(), 1u) << opened.dump();
  Record drawn = call("render_page", {0, 1});
  EXPECT_EQ(drawn.value("src", std::string()).rfind("data:image/png;base64,", 0), 0u) << drawn.dump().substr(0, 200);
  Record found = call("search", {"anything"});
  EXPECT_EQ(found.value("unsearched", Record()), Record::array({0})) << found.dump();
  EXPECT_EQ(found.value("hits", Record()), Record::array());
  Record info = call("document_info");
  EXPECT_EQ(info["pages"].size(), 1u) << info.dump();
}

// Trees 100,000 levels deep open and draw at once; saving them walks every level.
TEST_F(HostileFiles, TreesNestedFarTooDeepSaveAndTheCopyOpens) {
  for (auto [tree, name] : {std::pair{test::DeepTree::outline, "outline.pdf"}, std::pair{test::DeepTree::fields, "fields.pdf"},
                            std::pair{test::DeepTree::dests, "dests.pdf"}}) {
    SCOPED_TRACE(name);
    Record opened = open(fixture(name, test::deep_tree_pdf(tree, 100'000)));
    ASSERT_EQ(opened["pages"].size(), 1u) << opened.dump().substr(0, 300);
    EXPECT_TRUE(call("render_page", {0, 0.5}).contains("src"));
    Record saved = call("save_as", {(dir / ("copy " + std::string(name))).string()});
    EXPECT_EQ(saved.value("status", Record()), "Saved as copy " + std::string(name) + ".") << saved.dump().substr(0, 300);
    EXPECT_EQ(call("close_document").value("ok", Record()), true);
  }
}

// One flat /Kids array, as qpdf and scanners write it: the save's check reads each page once,
// in order (the time is a figure of the benchmark).
TEST_F(HostileFiles, AFlatPageTreeSavesWithEveryPageInItsPlace) {
  Record opened = open(fixture("flat.pdf", test::flat_kids_pdf(3000)));
  ASSERT_EQ(opened["pages"].size(), 3000u) << opened.dump().substr(0, 200);
  ASSERT_EQ(call("page_op", {"rotate", 1, 90}).value("status", Record()), "Page 2 turned right.");
  Record saved = call("save_as", {(dir / "copy.pdf").string()});
  ASSERT_EQ(saved.value("status", Record()), "Saved as copy.pdf.") << saved.dump().substr(0, 300);
  EXPECT_EQ(run_program({"/usr/bin/qpdf", "--show-npages", (dir / "copy.pdf").string()}, 60).out, "3000\n");
  for (int page : {1, 2, 1500, 3000}) {
    std::string n = std::to_string(page);
    std::string text = run_program({"/usr/bin/pdftotext", "-f", n, "-l", n, (dir / "copy.pdf").string(), "-"}, 60).out;
    EXPECT_NE(text.find("Page " + n + "\n"), std::string::npos) << page << ": " << text;
  }
}

}  // namespace
}  // namespace oz

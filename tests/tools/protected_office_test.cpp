// Password-protected Office files are named as such at once, however large they are and
// wherever their compound file keeps its directory, and no converter is started for them.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/files.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/convert_fixtures.h"
#include "tools/convert/compound_file.h"
#include "tools/convert/convert.h"
#include "tools/convert/convert_routes.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

std::string locked_sentence(const std::string& name, const std::string& app) {
  return name + " is password-protected. Open it in " + app +
         ", remove the password (File → Info → Protect), save it and try again.";
}

TEST(CompoundFile, DirectoryAfterTheDataAndStreamsAreFound) {
  test::TempDir dir;
  std::string big(3'000'000, 'x');
  big[2'999'999] = 'z';
  test::write_compound_file(dir / "a.bin", {{"Small", "hello"}, {"EncryptedPackage", big}});
  auto cf = CompoundFile::open(dir / "a.bin");
  ASSERT_TRUE(cf);
  const auto* package = cf->find("encryptedpackage");
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->size, 3'000'000u);
  std::string read = cf->read(*package, 10'000'000);
  EXPECT_EQ(read.size(), 3'000'000u);
  EXPECT_EQ(read.back(), 'z');
  EXPECT_EQ(cf->read(*cf->find("Small"), 5), "hello");

  // Not compound files, or ones that don't hold together: nothing, never a crash.
  test::write_bytes(dir / "zip.docx", "PK\x03\x04 not much more");
  std::string cut = read_file(dir / "a.bin").substr(0, 700);
  test::write_bytes(dir / "cut.bin", cut);
  EXPECT_FALSE(CompoundFile::open(dir / "zip.docx"));
  EXPECT_FALSE(CompoundFile::open(dir / "cut.bin"));
  EXPECT_FALSE(CompoundFile::open(dir / "missing.bin"));
}

TEST(ProtectedOffice, EachKindGetsThePasswordSentenceWithoutStartingAConverter) {
  test::TempDir dir;
  // A converter that leaves a mark when it is started.
  fs::path bin = dir / "bin";
  fs::create_directories(bin);
  test::write_bytes(bin / "soffice", "#!/bin/sh\ntouch " + (dir / "started").string() + "\nexit 1\n");
  fs::permissions(bin / "soffice", fs::perms::owner_all);
  test::PathFirst path(bin);

  test::write_protected_package(dir / "report.docx", 4'300'000);  // the directory far past the first MiB
  test::write_protected_package(dir / "budget.xlsx");
  test::write_protected_package(dir / "slides.pptx");
  test::write_word97(dir / "letter.doc", true);
  test::write_excel97(dir / "sums.xls", true);
  struct Case {
    const char* name;
    const char* app;
  } cases[] = {{"report.docx", "Word"}, {"budget.xlsx", "Excel"}, {"slides.pptx", "PowerPoint"},
               {"letter.doc", "Word"},  {"sums.xls", "Excel"}};
  for (const auto& c : cases) {
    try {
      to_pdf(dir / c.name, dir / "opened");
      ADD_FAILURE() << c.name << " opened";
    } catch (const UserError& e) {
      EXPECT_EQ(e.what(), locked_sentence(c.name, c.app));
    }
  }
  EXPECT_FALSE(fs::exists(dir / "started"));

  // The same formats without a password are not called protected.
  test::write_word97(dir / "plain.doc", false);
  test::write_excel97(dir / "plain.xls", false);
  EXPECT_EQ(routes::password_problem(dir / "plain.doc"), "");
  EXPECT_EQ(routes::password_problem(dir / "plain.xls"), "");
}

}  // namespace
}  // namespace oz

/*
 * Checks the text of one log line and that a logger writes its lines to an attached file in the
 * order of the calls.
 */
#include <gtest/gtest.h>

#include <regex>

#include "base/files.h"
#include "base/log.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

TEST(LogFile, LinesOfDateTimeMillisecondsLevelAndMessage) {
  const std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} (INFO|WARNING|ERROR) .*\n)");
  for (auto level : {LogLevel::info, LogLevel::warning, LogLevel::error})
    EXPECT_TRUE(std::regex_match(log_line(level, "saved /tmp/a.pdf"), line));
  // The stamp before the level is 24 characters long: 10 for the date, a space, 8 for the time, 4
  // for the comma and milliseconds, and a space.
  EXPECT_EQ(log_line(LogLevel::warning, "x").substr(24), "WARNING x\n");
}

TEST(LogFile, AppendsInfoAndAboveToTheFile) {
  test::TempDir dir("log");
  Logger logger("kavrin");
  logger.attach_file(dir / "log.txt");
  logger.info("first");
  logger.error("second");
  std::string text = read_file(dir / "log.txt");
  EXPECT_NE(text.find(" INFO first\n"), std::string::npos);
  EXPECT_NE(text.find(" ERROR second\n"), std::string::npos);
  EXPECT_LT(text.find("first"), text.find("second"));
}

}  // namespace
}  // namespace oz

/*
 * Pins down the small helpers for times, colours, rounding, wording, data URLs, file names and
 * writes, JSON text and argument lists. Expected results are mostly written out as literals, while
 * one rounding test compares thousands of values with what the C library prints and reads back.
 * Tests that touch the disk each make their own temporary folder. The time test changes the zone
 * of the whole process, and a guard object puts it back, so the tests don't depend on the order
 * they run in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <vector>

#include "base/args.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/record.h"
#include "base/text.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// Sets the time zone for as long as the object lives, and the destructor restores it even when a
// test returns early. The environment belongs to the whole process, so no other thread should be
// reading local time meanwhile.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // The old value is copied into a string first, because setenv may overwrite or move the text
    // getenv points to.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ now; localtime_r, for one, isn't bound to look at it
    // again.
    tzset();
  }
  ~ZoneScope() {
    if (saved_.empty()) unsetenv("TZ"); else setenv("TZ", saved_.c_str(), 1);
    tzset();
  }

 private:
  std::string saved_;
};

TEST(NiceTime, LocalTimeTextOrNothing) {
  ZoneScope zone("Etc/GMT-1");  // POSIX sign: one hour east of UTC
  // 23:30 UTC is 00:30 an hour further east, so the day moves on as well as the hour.
  EXPECT_EQ(nice_time("2026-10-28T23:30:00+00:00"), "29 Oct 2026, 00:30");
  EXPECT_EQ(nice_time("2026-10-28 23:30:00Z"), "29 Oct 2026, 00:30");
  EXPECT_EQ(nice_time("2026-11-05T09:05:00"), "5 Nov 2026, 09:05");  // no zone: local
  EXPECT_EQ(nice_time("2026-11-05T09:05:00.123456+01:00"), "5 Nov 2026, 09:05");
  // A question mark, an empty text and no text all give nothing, while other text that can't be
  // read as a time comes back unchanged.
  EXPECT_EQ(nice_time("?"), std::nullopt);
  EXPECT_EQ(nice_time(""), std::nullopt);
  EXPECT_EQ(nice_time(std::nullopt), std::nullopt);
  EXPECT_EQ(nice_time("yesterday"), "yesterday");
  EXPECT_EQ(nice_time("2026-13-40T99:99"), "2026-13-40T99:99");
  // Days the month doesn't have come back as given; leap days only in leap years.
  for (const char* impossible : {"2026-02-30T10:00:00", "2026-02-29T10:00:00", "2100-02-29T10:00:00Z",
                                 "2026-04-31T10:00:00+01:00"})
    EXPECT_EQ(nice_time(impossible), impossible);
  EXPECT_EQ(nice_time("2028-02-29T10:00:00"), "29 Feb 2028, 10:00");
  // 2000 can be divided by 400 and so has a leap day; 2100 above can be divided by 100 but not by
  // 400, and has none.
  EXPECT_EQ(nice_time("2000-02-29T10:00:00"), "29 Feb 2000, 10:00");
}

TEST(Colours, HexToFractionsAndBack) {
  Rgb navy = hex_rgb("#1a237e");
  EXPECT_DOUBLE_EQ(navy[0], 26 / 255.0);
  EXPECT_DOUBLE_EQ(navy[1], 35 / 255.0);
  EXPECT_DOUBLE_EQ(navy[2], 126 / 255.0);
  // In the short form each digit is doubled, so 1a2 becomes 11aa22, and the leading # may be left
  // out.
  EXPECT_EQ(hex_rgb("1a2"), hex_rgb("#11aa22"));
  Rgb fallback{0.5, 0.5, 0.5};
  // The fallback stands in for a wrong length as well as for a wrong digit: 12345g has six
  // characters, but its last isn't hexadecimal.
  for (const char* bad : {"#12", "zzzzzz", "", "#", "12345g"}) EXPECT_EQ(hex_rgb(bad, fallback), fallback) << bad;
  EXPECT_EQ(hex_rgb("##ffffff"), (Rgb{1, 1, 1}));

  EXPECT_EQ(rgb_hex(0xff0000u), "#ff0000");
  EXPECT_EQ(rgb_hex(0x00000au), "#00000a");
  EXPECT_EQ(rgb_hex(std::vector<double>{1, 0.5, 0}), "#ff8000");  // 127.5 rounds to 128
  EXPECT_EQ(rgb_hex(std::vector<double>{}), "#000000");
  // Fractions outside 0 to 1 are held to the nearest end: 2 gives ff and -1 gives 00.
  EXPECT_EQ(rgb_hex(std::vector<double>{2, -1, 0}), "#ff0000");
}

TEST(Round2, HalvesToEvenOnTheBinaryValue) {
  EXPECT_DOUBLE_EQ(round2(595.276), 595.28);
  // 0.125 is 12.5 hundredths and goes to the even 12; 0.375 below is 37.5 and goes to the even 38.
  EXPECT_DOUBLE_EQ(round2(0.125), 0.12);  // exact binary half
  EXPECT_DOUBLE_EQ(round2(0.375), 0.38);
  EXPECT_DOUBLE_EQ(round2(2.675), 2.67);  // 2.67499999... in binary
  EXPECT_DOUBLE_EQ(round2(842), 842);
  EXPECT_DOUBLE_EQ(round_to(1.23456, 4), 1.2346);
  EXPECT_DOUBLE_EQ(round_to(0.00004, 4), 0);
}

TEST(Round2, EveryValueReadsBackAsItsPrintedRounding) {
  auto printed = [](double v, int decimals) {
    // The longest text is 1e300 with ten decimals: 301 digits, a point and 10 more make 312
    // characters, which fit.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return std::strtod(text, nullptr);
  };
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 random(73);
  std::uniform_real_distribution<double> spread(-2000, 2000);
  std::vector<double> values = {0.0, -0.0, -0.001, 0.005, -0.005, 1e-300, 3e9, -3e9, 1e300, 0.285, 1.005, 1.015};
  for (int k = 0; k < 5000; ++k) {
    double v = spread(random);
    values.push_back(v);
    // For 1.234 this gives (123 + 0.5) / 100 = 1.235. The stored double can lie just to either
    // side of the true half, and its two neighbours are tried as well.
    double half = (std::floor(v * 100) + 0.5) / 100;  // next to a half, where scaling misleads
    values.push_back(half);
    values.push_back(std::nextafter(half, 1e9));
    values.push_back(std::nextafter(half, -1e9));
  }
  for (double v : values)
    for (int decimals : {0, 1, 2, 4, 8, 10}) {
      double ours = round_to(v, decimals), theirs = printed(v, decimals);
      // Compares the bytes because == takes 0.0 and -0.0 as equal: -0.001 to two decimals prints
      // as -0.00, and that sign has to survive.
      ASSERT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0) << v << " to " << decimals << ": " << ours;
    }
}

TEST(WithArticle, AnBeforeAVowelOfEitherCase) {
  EXPECT_EQ(with_article("Orlenzo"), "an Orlenzo");
  EXPECT_EQ(with_article("acme"), "an acme");
  EXPECT_EQ(with_article("Vessaro AI"), "a Vessaro AI");
}

TEST(DataUrl, StandardBase64WithoutLineBreaks) {
  EXPECT_EQ(data_url("", "image/png"), "data:image/png;base64,");
  EXPECT_EQ(data_url("hello", "text/plain"), "data:text/plain;base64,aGVsbG8=");
  // 1000 bytes become 1336 characters, far beyond the 76 at which MIME-style encoders break the
  // line.
  std::string big(1000, 'x');
  EXPECT_EQ(data_url(big, "a/b").find('\n'), std::string::npos);
}

TEST(Unique, FirstFreeNameInTheSameFolder) {
  test::TempDir dir;
  EXPECT_EQ(unique(dir / "Lease.pdf"), dir / "Lease.pdf");
  test::write_bytes(dir / "Lease.pdf", "a");
  test::write_bytes(dir / "Lease (2).pdf", "b");
  // Counting starts at 2 and passes over names already taken, so with the plain name and (2) in
  // use the answer is (3).
  EXPECT_EQ(unique(dir / "Lease.pdf"), dir / "Lease (3).pdf");
  test::write_bytes(dir / "Report.tar.gz", "c");
  // Only the last extension is set apart, so the number lands before .gz and not before .tar.
  EXPECT_EQ(unique(dir / "Report.tar.gz"), dir / "Report.tar (2).gz");
  fs::create_directory(dir / "Notes");
  EXPECT_EQ(unique(dir / "Notes"), dir / "Notes (2)");
  // The link's target doesn't exist, so a check that follows links would call the name free
  // although the link occupies it.
  fs::create_symlink(dir / "nowhere", dir / "Dangling.pdf");
  EXPECT_EQ(unique(dir / "Dangling.pdf"), dir / "Dangling (2).pdf");
}

TEST(WriteFileAtomic, ReplacesWholeOrLeavesTheTargetAlone) {
  test::TempDir dir;
  fs::path target = dir / "out.pdf";
  write_file_atomic(target, "first");
  write_file_atomic(target, "second");
  EXPECT_EQ(read_file(target), "second");
  EXPECT_FALSE(fs::exists(dir / "out.pdf.tmp"));
  // With a folder in the way the write fails before the target is replaced, so the second text
  // must still be there.
  fs::create_directory(dir / "out.pdf.tmp");  // the temporary name can't be written
  EXPECT_THROW(write_file_atomic(target, "third"), std::system_error);
  EXPECT_EQ(read_file(target), "second");
  EXPECT_THROW(read_file(dir / "missing"), std::system_error);
}

TEST(WriteNewFile, NeverAnExistingNameNorALink) {
  oz::test::TempDir dir("new-file");
  auto file = dir / "photo.jpg";
  oz::write_new_file(file, "bytes");
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_THROW(oz::write_new_file(file, "other"), std::system_error);
  EXPECT_EQ(oz::read_file(file), "bytes");
  auto link = dir / "link.jpg";
  // An ordinary create would follow this link and make elsewhere.jpg; the call has to fail and
  // leave that file unmade.
  std::filesystem::create_symlink(dir / "elsewhere.jpg", link);
  EXPECT_THROW(oz::write_new_file(link, "other"), std::system_error);
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.jpg"));
}

TEST(DumpRecord, InvalidUtf8NeverFails) {
  // The bytes ff and fe never occur in UTF-8, while c3 ab is a sound ë that dump_record keeps and
  // dump_file_json writes as an escape.
  Record r = {{"text", std::string("bad \xff\xfe bytes")}, {"name", "Zo\xc3\xab"}};
  std::string page = dump_record(r);
  EXPECT_NE(page.find("Zo\xc3\xab"), std::string::npos);
  EXPECT_NE(page.find("\xef\xbf\xbd"), std::string::npos);  // the replacement character
  std::string file = dump_file_json(r);
  EXPECT_NE(file.find("Zo\\u00eb"), std::string::npos);
}

TEST(Args, CountsAndKindsAreChecked) {
  // A null record counts as an empty list; a text or an object is refused.
  EXPECT_EQ(Args(Record()).size(), 0u);
  EXPECT_THROW(Args(Record("not a list")), ArgError);
  EXPECT_THROW(Args(Record{{"a", 1}}), ArgError);
  Args a(Record::array({3, 1.5, "x", nullptr, true, 2.0, 1e300, 18446744073709551615ull}));
  EXPECT_EQ(a.integer(0), 3);
  // 2.0 passes as an integer because it is whole. 1.5 isn't, 1e300 is far too large, and the last
  // entry, 2^64 - 1, is beyond a signed 64-bit number.
  EXPECT_EQ(a.integer(5), 2);
  EXPECT_THROW(a.integer(1), ArgError);
  EXPECT_THROW(a.integer(6), ArgError);
  EXPECT_THROW(a.integer(7), ArgError);
  EXPECT_DOUBLE_EQ(a.number(1), 1.5);
  EXPECT_THROW(a.number(2), ArgError);
  EXPECT_EQ(a.text(2), "x");
  EXPECT_THROW(a.text(0), ArgError);
  EXPECT_EQ(a.optional_text(3), std::nullopt);
  // The null at position 3 counts as not given, so the default 7 is used.
  EXPECT_DOUBLE_EQ(a.number_or(3, 7), 7);
  EXPECT_TRUE(a.flag_or(4, false));
  // Eight arguments end at position 7, so 8 is the first one past the end, while at_most(8) below
  // still accepts all eight.
  EXPECT_THROW(a.at(8), ArgError);
  EXPECT_THROW(a.at_most(2), ArgError);
  EXPECT_NO_THROW(a.at_most(8));
}

}  // namespace
}  // namespace oz

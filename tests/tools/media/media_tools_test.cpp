// Video and audio through the real FFmpeg, results checked with ffprobe.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_fixtures.h"
#include "tools/finders.h"
#include "tools/media/media_tools.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// `more` is taken by value, so the caller's record stays as it was and only the copy gains the
// outdir key.
Record with(const fs::path& out, Record more = Record::object()) {
  more["outdir"] = out.string();
  return more;
}

// Three seconds of test picture and tone, a key frame every second.
fs::path make_clip(const fs::path& dir) {
  fs::path clip = dir / "clip.mp4";
  // Later checks lean on these numbers: the MP4 case expects width=320 back, and the trim cases
  // count from a length of 3 seconds.
  test::output_of({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3",
                   "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:v", "libx264", "-g", "25", "-c:a", "aac",
                   "-shortest", clip.string()});
  return clip;
}

// nw=1 drops ffprobe's section wrappers and leaves plain key=value lines, so callers can look for
// text such as "width=480" directly.
std::string probe(const fs::path& file) {
  return test::output_of({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                          "stream=codec_type,width,r_frame_rate:format=duration", "-of", "default=nw=1", file.string()});
}

// Only the container's duration is asked for in probe(), so the first match is the right one; 9 is
// the length of "duration=". Without a match the answer is -1, which no expected length comes
// near.
double duration(const fs::path& file) {
  std::string text = probe(file);
  size_t at = text.find("duration=");
  return at == std::string::npos ? -1 : std::stod(text.substr(at + 9));
}

TEST(MediaTimes, AcceptedAsTypedOrRefusedWithTheTimeSentence) {
  // Each pair is the typed text and what must come back: the same text with outer blanks gone,
  // never padded or turned into seconds, so "12:1:2" stays "12:1:2".
  std::pair<const char*, const char*> good[] = {{"83", "83"},           {"83.5", "83.5"},   {"1:23", "1:23"},
                                                {"0:01:23", "0:01:23"}, {"1:23.5", "1:23.5"}, {"12:1:2", "12:1:2"},
                                                {" 2:15 ", "2:15"}};
  for (const auto& [typed, kept] : good) EXPECT_EQ(checked_time(typed), kept);
  // Blank text means no time was given: it comes back empty instead of being refused.
  EXPECT_EQ(checked_time("  "), "");
  // One broken rule each: three digits after a colon, a letter, a trailing colon, a leading colon,
  // a fraction before the last part, a minus sign.
  for (const char* bad : {"1:234", "1m23", "1:23:", ":23", "1.5:20", "-3"}) {
    try {
      checked_time(bad);
      // ADD_FAILURE records the miss and carries on, so the remaining bad times are still tried.
      ADD_FAILURE() << bad << " accepted";
    } catch (const ToolError& e) {
      EXPECT_EQ(e.what(), "Time '" + std::string(bad) + "' should look like 1:23 or 0:01:23 or 83 (seconds)");
    }
  }
}

TEST(MediaConvert, EachFormatGivesWhatFfprobeExpects) {
  if (!find_ffmpeg()) GTEST_SKIP() << "FFmpeg is not installed";
  test::TempDir dir("media");
  fs::path clip = make_clip(dir.path());
  struct Case {
    const char* format;
    const char* name;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"MP3 (audio)", "clip.mp3", {"codec_type=audio"}, {"codec_type=video"}},
      {"M4A (audio)", "clip.m4a", {"codec_type=audio"}, {"codec_type=video"}},
      {"WAV (audio)", "clip.wav", {"codec_type=audio"}, {"codec_type=video"}},
      {"GIF (animation)", "clip.gif", {"codec_type=video", "width=480", "r_frame_rate=12/1"}, {"codec_type=audio"}},
      {"MP4 (video)", "clip (1).mp4", {"codec_type=video", "codec_type=audio", "width=320"}, {}},
  };
  for (const auto& c : cases) {
    test::Lines lines;
    // MP4 of an .mp4 beside its source: a numbered name, never the source itself.
    Record options = std::string(c.format).starts_with("MP4") ? Record{{"format", c.format}}
                                                              : with(dir / "out", Record{{"format", c.format}});
    // notes.txt is never written and is no media file: it must give neither a result nor a line,
    // which the exact counts below check.
    Paths made = media_convert({clip, dir / "notes.txt"}, options, lines.sink());
    ASSERT_EQ(made.size(), 1u) << c.format << "\n" << lines.joined();
    EXPECT_EQ(made[0].filename(), c.name);
    EXPECT_EQ(lines.lines, (std::vector<std::string>{"converting clip.mp4 ...", std::string("-> ") + c.name}));
    std::string streams = probe(made[0]);
    for (const auto& s : c.present) EXPECT_NE(streams.find(s), std::string::npos) << c.format << ": " << streams;
    for (const auto& s : c.absent) EXPECT_EQ(streams.find(s), std::string::npos) << c.format << ": " << streams;
  }
}

TEST(MediaTrim, StartOrEndAloneCutsFromThereOrUpToThere) {
  if (!find_ffmpeg()) GTEST_SKIP() << "FFmpeg is not installed";
  test::TempDir dir("trim");
  fs::path clip = make_clip(dir.path());
  struct Case {
    const char *start, *end;
    double seconds;
  } cases[] = {{"", "1", 1.0}, {"0:02", "", 1.0}, {"1", "2.0", 1.0}};
  for (const auto& c : cases) {
    // A fresh folder for each case, so an earlier clip_trimmed.mp4 can't affect the next one's
    // name.
    test::TempDir out("cut");
    test::Lines lines;
    Paths made = media_trim({clip}, with(out.path(), Record{{"start", c.start}, {"end", c.end}}), lines.sink());
    ASSERT_EQ(made.size(), 1u) << lines.joined();
    EXPECT_EQ(made[0].filename(), "clip_trimmed.mp4");
    EXPECT_EQ(lines.lines.back(), "clip.mp4 -> clip_trimmed.mp4");
    // The whole clip lasts 3 seconds, so a start of 0:02 with no end leaves 3 - 2 = 1 second. The
    // 0.25 of slack is about six frames at 25 a second.
    EXPECT_NEAR(duration(made[0]), c.seconds, 0.25) << c.start << "-" << c.end;
  }
  // With both times blank there is nothing to cut, and the whole call throws instead of reporting
  // a failed line for the clip.
  EXPECT_THROW(media_trim({clip}, with(dir / "x", Record{{"start", " "}, {"end", ""}}), [](const std::string&) {}),
               ToolError);
}

// FFmpeg itself cuts such a start into an empty file and exits 0.
TEST(MediaTrim, AStartAtOrPastTheEndIsAFailedLineAndLeavesNoFile) {
  if (!find_ffmpeg()) GTEST_SKIP() << "FFmpeg is not installed";
  test::TempDir dir("trim-past");
  fs::path clip = make_clip(dir.path());
  fs::path tone = dir / "tone.wav";
  // A file with sound only, so the check on the start is also tried where there is no picture
  // stream.
  test::output_of({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", tone.string()});
  // These are 30, 4 and 3.5 seconds against clips of 3; the last is only half a second too late.
  for (const char* start : {"0:30", "4", "0:00:03.5"}) {
    test::TempDir out("cut");
    test::Lines lines;
    Paths made = media_trim({clip, tone}, with(out.path(), Record{{"start", start}, {"end", ""}}), lines.sink());
    EXPECT_TRUE(made.empty()) << start;
    EXPECT_EQ(lines.joined(), "FAILED clip.mp4: The start is after the end of the clip.\n"
                              "FAILED tone.wav: The start is after the end of the clip.\n") << start;
    EXPECT_TRUE(test::names_in(out.path()).empty());
  }
}

TEST(MediaConvert, ABrokenClipIsAFailedLineAndLeavesNoFile) {
  if (!find_ffmpeg()) GTEST_SKIP() << "FFmpeg is not installed";
  test::TempDir dir("broken");
  fs::path clip = make_clip(dir.path());
  test::write_bytes(dir / "broken.mov", std::string(4096, '\x17'));
  test::TempDir out("out");
  test::Lines lines;
  // The broken file goes first, so the good clip is converted only if the run carries on after a
  // failure.
  Paths made = media_convert({dir / "broken.mov", clip}, with(out.path(), Record{{"format", "MP3"}}), lines.sink());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(lines.lines[1].rfind("FAILED broken.mov: ", 0), 0u) << lines.joined();
  EXPECT_EQ(test::names_in(out.path()), std::vector<std::string>{"clip.mp3"});
}

TEST(MediaConvert, WithoutFfmpegTheRunSaysHowToInstallIt) {
  test::TempDir dir("none");
  test::write_bytes(dir / "a.mp4", "x");
  test::OnPath alone(dir.path(), true);
  try {
    // No skip in this test: it holds with or without FFmpeg on the machine. The one-byte a.mp4 is
    // no real clip, but the missing program has to be reported before that matters.
    media_convert({dir / "a.mp4"}, with(dir / "out"), [](const std::string&) {});
    FAIL() << "no ToolError";
  } catch (const ToolError& e) {
    EXPECT_STREQ(e.what(),
                 "Needs FFmpeg. Install it with your package manager (for example: sudo apt install ffmpeg), then try again.");
  }
}

}  // namespace
}  // namespace oz

/*
 * Builds FFmpeg command lines from a task's options and runs them one file after another. Both
 * tasks pick the media files, find FFmpeg, and pass each file's arguments to run_ffmpeg, which
 * adds the common flags and the target. A run that FFmpeg ends with an error becomes a FAILED
 * progress line and the next file follows, while a thrown error ends the whole task. Only targets
 * that were made are returned.
 */
#include "tools/media/media_tools.h"

#include <optional>
#include <regex>

#include "base/errors.h"
#include "tools/child_process.h"
#include "tools/extensions.h"
#include "tools/finders.h"
#include "tools/out_path.h"
#include "tools/tool_options.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

constexpr double FFMPEG_SECONDS = 3600;

struct MediaFormat {
  std::string extension;
  std::vector<std::string> args;
};

// Matches the beginning of the option, so "MP4 (video)" gives MP4. A name that matches none of the
// four prefixes gets AAC audio in .m4a.
MediaFormat media_format_named(const std::string& name) {
  if (name.starts_with("MP4"))
    return {".mp4", {"-c:v", "libx264", "-preset", "fast", "-crf", "23", "-c:a", "aac", "-movflags", "+faststart"}};
  if (name.starts_with("MP3")) return {".mp3", {"-vn", "-c:a", "libmp3lame", "-q:a", "2"}};
  if (name.starts_with("WAV")) return {".wav", {"-vn"}};
  // A height of -1 keeps the proportions at 480 pixels wide, and -loop 0 repeats the animation
  // without end.
  if (name.starts_with("GIF")) return {".gif", {"-vf", "fps=12,scale=480:-1:flags=lanczos", "-loop", "0"}};
  return {".m4a", {"-vn", "-c:a", "aac", "-b:a", "192k"}};
}

// FFmpeg reads "proto:" at the start of a name as a protocol; "file:" and an absolute path
// make every name a plain file.
std::string ffmpeg_file(const fs::path& path) { return "file:" + fs::absolute(path).string(); }

// Runs FFmpeg to make `target`; on failure the FAILED line, and no half-written target.
bool run_ffmpeg(const fs::path& ffmpeg, std::vector<std::string> args, const fs::path& source,
                const fs::path& target, const Progress& progress) {
  // With -y FFmpeg overwrites an existing target instead of asking, and the error log level keeps
  // stderr short enough to quote in the FAILED line.
  std::vector<std::string> argv = {ffmpeg.string(), "-y", "-hide_banner", "-loglevel", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(ffmpeg_file(target));
  ProgramResult run;
  try {
    run = run_program(argv, FFMPEG_SECONDS);
  } catch (...) {
    // A run that throws may already have written part of the target, so it is removed before the
    // error goes on.
    remove_quietly(target);
    throw;
  }
  if (run.exit_code == 0) return true;
  remove_quietly(target);
  progress("FAILED " + source.filename().string() + ": " + failure_detail(run.err, "", 300));
  return false;
}

// A checked time text in seconds.
double seconds_of(const std::string& time) {
  double seconds = 0;
  size_t from = 0;
  // Each colon multiplies what has been read so far by 60: 1:02:03 goes 60, then 3720, and the
  // last part makes it 3723.
  for (size_t colon; (colon = time.find(':', from)) != std::string::npos; from = colon + 1)
    seconds = (seconds + std::stod(time.substr(from, colon - from))) * 60;
  return seconds + std::stod(time.substr(from));
}

// The length FFmpeg reads from the file's header, when it gives one.
std::optional<double> duration_of(const fs::path& ffmpeg, const fs::path& file) {
  // Without an output file FFmpeg prints what it knows of the input to stderr and exits with an
  // error, so the exit code says nothing here.
  ProgramResult run = run_program({ffmpeg.string(), "-hide_banner", "-i", ffmpeg_file(file)}, FFMPEG_SECONDS);
  static const std::regex length(R"(Duration: (\d+):(\d\d):(\d\d(?:\.\d+)?))");
  std::smatch m;
  if (!std::regex_search(run.err, m, length)) return std::nullopt;
  // 00:01:23.50 becomes 83.5. A length given as N/A doesn't match the pattern above and counts as
  // unknown.
  return (std::stod(m[1]) * 60 + std::stod(m[2])) * 60 + std::stod(m[3]);
}

}  // namespace

fs::path ffmpeg_path() {
  auto ffmpeg = find_ffmpeg();
  if (!ffmpeg)
    throw ToolError(
        "Needs FFmpeg. Install it with your package manager (for example: sudo apt install ffmpeg), then try again.");
  return *ffmpeg;
}

std::string checked_time(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  std::string time = text.substr(a, text.find_last_not_of(" \t\r\n") - a + 1);
  // The whole text must match, so a sign or a leading dash is refused and seconds_of can rely on
  // digits in every part. 1:23.5 passes, 100:00 doesn't, as minutes have at most two digits.
  static const std::regex form(R"(\d+(\.\d+)?|(\d+:)?\d{1,2}:\d{1,2}(\.\d+)?)");
  if (!std::regex_match(time, form))
    throw ToolError("Time '" + time + "' should look like 1:23 or 0:01:23 or 83 (seconds)");
  return time;
}

Paths media_convert(const Paths& files, const Record& options, const Progress& progress) {
  Paths results;
  Paths media = files_with(files, MEDIA_EXTS);
  // Checked before FFmpeg is looked for, so a task without media files doesn't fail over a missing
  // program.
  if (media.empty()) return results;
  fs::path ffmpeg = ffmpeg_path();
  MediaFormat format = media_format_named(text_option(options, "format", "MP4 (video)"));
  for (const auto& file : media) {
    fs::path target = out_path(file, options, "", format.extension);
    progress("converting " + file.filename().string() + " ...");
    std::vector<std::string> args = {"-i", ffmpeg_file(file)};
    // The format's arguments follow -i because FFmpeg applies options to the next file named, here
    // the target.
    args.insert(args.end(), format.args.begin(), format.args.end());
    if (!run_ffmpeg(ffmpeg, args, file, target, progress)) continue;
    results.push_back(target);
    progress("-> " + target.filename().string());
  }
  return results;
}

Paths media_trim(const Paths& files, const Record& options, const Progress& progress) {
  Paths results;
  std::string start = checked_time(text_option(options, "start"));
  std::string end = checked_time(text_option(options, "end"));
  // Times are checked before the files, so a mistyped one is reported before anything is cut.
  if (start.empty() && end.empty()) throw ToolError("Enter a start and/or end time, e.g. 0:30 and 2:15");
  Paths media = files_with(files, MEDIA_EXTS);
  if (media.empty()) return results;
  fs::path ffmpeg = ffmpeg_path();
  for (const auto& file : media) {
    // FFmpeg cuts a start past the end into a file with nothing in it and calls it done.
    if (!start.empty()) {
      std::optional<double> length = duration_of(ffmpeg, file);
      // A start equal to the length is refused too, as nothing would be left. When the length is
      // unknown the cut is tried anyway.
      if (length && seconds_of(start) >= *length) {
        progress("FAILED " + file.filename().string() + ": The start is after the end of the clip.");
        continue;
      }
    }
    fs::path target = out_path(file, options, "_trimmed");
    std::vector<std::string> args;
    // Both times stand before -i and so count on the source's own clock: 0:30 and 2:15 give about
    // 1:45. After -i, the end would be measured from the start of the cut.
    if (!start.empty()) args.insert(args.end(), {"-ss", start});
    if (!end.empty()) args.insert(args.end(), {"-to", end});
    args.insert(args.end(), {"-i", ffmpeg_file(file), "-c", "copy"});
    if (!run_ffmpeg(ffmpeg, args, file, target, progress)) continue;
    results.push_back(target);
    progress(file.filename().string() + " -> " + target.filename().string());
  }
  return results;
}

}  // namespace oz

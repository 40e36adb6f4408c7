/*
 * Bounds, stamps and writes log messages. Logger::write holds the mutex from the level check to
 * the last byte, so threads sharing a logger can't mix their lines or see a half-changed file
 * name; log_line builds the text and passes the message through bounded_message. Until attach_file
 * is called, lines go to stderr.
 */
#include "base/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace oz {

namespace {

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::info: return "INFO";
    case LogLevel::warning: return "WARNING";
    case LogLevel::error: return "ERROR";
  }
  return "INFO";
}

// Where a line is cut, moved back off the middle of a UTF-8 character.
size_t cut_at(std::string_view line, size_t most) {
  // Needs a line longer than most. With most = 400 and a two-byte character at 399 and 400, byte
  // 400 is a continuation byte, so the cut moves to 399.
  size_t at = most;
  while (at > 0 && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::string bounded_message(std::string_view message) {
  std::string out;
  for (size_t lines = 1;; ++lines) {
    size_t end = message.find('\n');
    std::string_view line = message.substr(0, end);
    if (line.size() <= kLogLineMost) {
      out.append(line);
    } else {
      size_t keep = cut_at(line, kLogLineMost);
      out.append(line.substr(0, keep)).append("… (" + std::to_string(line.size() - keep) + " more bytes)");
    }
    // Tested before the line count, so 40 lines without a final newline get no note of more bytes.
    if (end == std::string_view::npos) return out;
    message.remove_prefix(end + 1);
    if (lines == kLogLinesMost) return out + "\n… (" + std::to_string(message.size()) + " more bytes)";
    out.push_back('\n');
  }
}

std::string log_line(LogLevel level, std::string_view message) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  // strftime has no milliseconds, so they are taken from the clock value apart.
  int millis = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char head[64];
  std::snprintf(head, sizeof head, "%s,%03d %s ", stamp, millis, level_name(level));
  std::string line(head);
  line.append(bounded_message(message));
  line.push_back('\n');
  return line;
}

void Logger::attach_file(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  file_ = file;
}

void Logger::set_level(LogLevel level) {
  std::lock_guard lock(mutex_);
  level_ = level;
}

void Logger::write(LogLevel level, std::string_view message) {
  std::lock_guard lock(mutex_);
  if (level < level_) return;
  std::string line = log_line(level, message);
  if (file_.empty()) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    return;
  }
  // Opened anew for each message; if that fails the message is dropped and the caller isn't told.
  if (std::FILE* out = std::fopen(file_.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fclose(out);
  }
}

Logger& log() {
  static Logger logger("kavrin");
  return logger;
}

}  // namespace oz

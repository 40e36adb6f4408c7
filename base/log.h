// The application's one logger, "kavrin": one file, lines of date, time, level and message.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace oz {

enum class LogLevel { info = 20, warning = 30, error = 40 };

class Logger {
 public:
  explicit Logger(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  // Lines are appended to this file from now on (never rotated).
  void attach_file(const std::filesystem::path& file);
  void set_level(LogLevel level);

  void write(LogLevel level, std::string_view message);
  void info(std::string_view message) { write(LogLevel::info, message); }
  void warning(std::string_view message) { write(LogLevel::warning, message); }
  void error(std::string_view message) { write(LogLevel::error, message); }

 private:
  std::string name_;
  std::mutex mutex_;
  std::filesystem::path file_;
  LogLevel level_ = LogLevel::info;
};

// The logger named "kavrin", used by every part.
Logger& log();

// The longest line of a message the log keeps: a name or path passed in by anyone (a
// 10 MB path, say) is cut there, so the file never grows by more than that.
inline constexpr size_t kLogLineMost = 400;
inline constexpr size_t kLogLinesMost = 40;

// The message with each line past kLogLineMost bytes cut, and the lines past kLogLinesMost
// left out, saying how much was.
std::string bounded_message(std::string_view message);

// "2026-12-15 12:34:56,789 INFO message": one line as written to the log file.
std::string log_line(LogLevel level, std::string_view message);

}  // namespace oz

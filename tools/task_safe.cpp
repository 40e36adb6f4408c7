/*
 * Turns a failure of a task call into one sentence for the page. task_safe runs the call and, when
 * it throws, logs a description and hands the captured exception to task_friendly. That raises it
 * again to sort it: errors that already carry a sentence pass on their own text, system errors go
 * by their code, and the rest by words in the message and then by type. What fits nowhere gets the
 * general sentence.
 */
#include "tools/task_safe.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "base/text.h"
#include "document/mupdf/mu_context.h"
#include "shell/startup/brand.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/safe.h"
#include "tools/child_process.h"
#include "tools/tool_errors.h"

namespace oz {

namespace {

// A blank is only remembered and gets written when the next visible character comes, so blanks at
// both ends vanish: " a\n  b " becomes "a b". The unsigned char keeps bytes above 127 within the
// range isspace accepts.
std::string single_spaced(const std::string& text) {
  std::string out;
  bool blank = false;
  for (unsigned char c : text) {
    if (std::isspace(c)) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += char(c);
  }
  return out;
}

std::string write_refused() {
#ifdef __linux__
  return "Linux won't let " + brand().name +
         " write there - a file or its folder may be read-only. Check its permissions and try again.";
#else
  return "Windows won't let " + brand().name +
         " write there - a file may be open in another program. Close it and try again.";
#endif
}

constexpr const char* MISSING = "A file can't be found - it may have been moved or deleted.";
constexpr const char* LOCKED = "One of the files is locked with a password. Open it and choose Share, Remove password for a copy without the password.";
constexpr const char* DAMAGED_PDF = "One of the PDFs looks damaged, so it couldn't be read.";
constexpr const char* BAD_PICTURE =
    "One of the pictures couldn't be read - it may be damaged or not really a picture.";
constexpr const char* BAD_ZIP = "That zip file is damaged, or isn't really a zip.";
constexpr const char* TOO_LONG = "That took too long and was stopped. Try fewer or smaller files.";
constexpr const char* OTHER = "Something went wrong while working on your files. Details were saved to the log file.";

// The sentence for a system error, or empty when its code is not one of ours.
std::string system_sentence(const std::error_code& code) {
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted ||
      code == std::errc::read_only_file_system)
    return write_refused();
  if (code == std::errc::no_such_file_or_directory) return MISSING;
  if (code == std::errc::filename_too_long) return NAME_TOO_LONG;
  if (code == std::errc::is_a_directory) return FOLDER_IN_THE_WAY;
  if (code == std::errc::too_many_symbolic_link_levels) return LINK_LOOP;
  return "";
}

}  // namespace

std::string task_friendly(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const UserError& e) {  // a sentence already, such as a refused file name
    return e.what();
  } catch (const ToolError& e) {
    return single_spaced(e.what());
  } catch (const std::system_error& e) {
    // A code without a sentence doesn't end the search: the message is looked at next, and without
    // a match there control falls through to OTHER.
    std::string sentence = system_sentence(e.code());
    if (!sentence.empty()) return sentence;
    std::string message = ascii_lower(e.what());
    if (message.find("decrypt") != std::string::npos || message.find("password") != std::string::npos) return LOCKED;
  } catch (const std::exception& e) {
    std::string message = ascii_lower(e.what());
    // The words are tried before the types, so a PDF error that speaks of a password is told as
    // locked, not as damaged.
    if (message.find("decrypt") != std::string::npos || message.find("password") != std::string::npos) return LOCKED;
    try {
      // The bare throw raises the same exception again with its real type, which the handlers here
      // can tell apart. A MuError with another code leaves its handler without a return and ends
      // at OTHER.
      throw;
    } catch (const FileDataError&) {
      return DAMAGED_PDF;
    } catch (const MuError& mu) {
      if (mu.code == FZ_ERROR_SYNTAX) return DAMAGED_PDF;
    } catch (const PictureUnreadable&) {
      return BAD_PICTURE;
    } catch (const BadZip&) {
      return BAD_ZIP;
    } catch (const ProgramTimeout&) {
      return TOO_LONG;
    } catch (...) {
    }
  } catch (...) {
  }
  return OTHER;
}

Record task_safe(std::string_view name, const std::function<Record()>& call) {
  try {
    return call();
  } catch (...) {
    auto failure = std::current_exception();
    log().error(std::string(name) + " failed:\n" + describe_failure(failure));
    return Record{{"error", task_friendly(failure)}};
  }
}

}  // namespace oz

// The never-fail wrapper of page calls, its wording table and the macOS rewording.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "base/record.h"

namespace oz {

#ifdef __APPLE__
inline constexpr bool IS_MAC = true;
#else
inline constexpr bool IS_MAC = false;
#endif

inline constexpr const char* FILE_NOT_FOUND = "That file can't be found - it may have been moved or deleted.";
// Written for the system it runs on: a file open elsewhere blocks writes on Windows and
// macOS, while on Linux a refusal means the file or its folder is read-only.
#ifdef __linux__
inline constexpr const char* WRITE_REFUSED =
    "Linux won't let us write there - the file or its folder may be read-only. Check its permissions and try again.";
#else
inline constexpr const char* WRITE_REFUSED =
    "Windows won't let us write there - the file may be open in another program. Close it and try again.";
#endif
inline constexpr const char* NOT_A_PDF = "This file doesn't look like a PDF we can read - it may be damaged.";
inline constexpr const char* NOT_A_FILE = "That isn't a file Orlenzo can open.";
inline constexpr const char* NAME_TOO_LONG = "That name is too long for this computer - choose a shorter one.";
inline constexpr const char* FOLDER_IN_THE_WAY = "That name belongs to a folder - choose another name for the file.";
inline constexpr const char* LINK_LOOP = "That name leads round a circle of links - choose another one.";
inline constexpr const char* SOMETHING_WRONG = "Something went wrong. Details were saved to the log file.";

// One sentence for any failure.
std::string friendly(std::exception_ptr failure);

// The text in macOS wording ("this PC" becomes "this Mac") when mac is true.
std::string here(std::string_view text, bool mac = IS_MAC);

// Rewords the sentence keys of a record, at any depth, when mac is true.
void reword(Record& record, bool mac = IS_MAC);

// Runs a page call so that it never fails: a failure becomes {"error": sentence} and a log line.
Record safe(std::string_view name, const std::function<Record()>& call, bool mac = IS_MAC);

// The failure's kind and text, for the log.
std::string describe_failure(std::exception_ptr failure);

}  // namespace oz

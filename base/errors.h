// The failure kinds of page calls. `friendly` (safe.h) turns each into one sentence.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

namespace oz {

// A failure whose text is already one plain sentence for the person.
struct UserError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A bad value ("No document is open."); its text reaches the page when not empty.
struct ValueError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A page call given the wrong number or kind of arguments; worded as the catch-all.
struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The file is not a PDF we can read (MuPDF could not open or load it).
struct FileDataError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A named pipe, a device, a socket or a folder where a file to read was named: refused
// before reading, which could block for ever or never end.
// A std::system_error (EISDIR for a folder, EINVAL otherwise), so that callers that meet
// any failure to read a file meet this one too.
struct NotAFileError : std::system_error {
  NotAFileError(int code, const std::string& what) : std::system_error(code, std::generic_category(), what) {}
};

// Failures of the tool functions and of signing; their text reaches the page.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct SigningError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Sentences that their callers pass on.
struct OfficeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct ScanError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct WebpageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The secret store's status code with plain words for it.
struct KeychainError : std::runtime_error {
  KeychainError(int status, const std::string& words) : std::runtime_error(words), status(status) {}
  int status;
};

// A link into this computer or its network: becomes a question to the person.
struct PrivateAddress : std::runtime_error {
  explicit PrivateAddress(const std::string& host) : std::runtime_error(host), host(host) {}
  std::string host;
};

// Whether a caught failure is of the given kind (or derives from it).
template <class Kind>
bool failure_is(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const Kind&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace oz

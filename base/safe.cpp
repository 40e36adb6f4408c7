/*
 * Runs page calls so that a failure still ends in a record: safe catches what the call throws,
 * logs it and puts one sentence under "error". friendly picks that sentence by the failure's type,
 * while describe_failure gives the log the type name and raw text. Last, reword changes PC to Mac
 * in answers and errors alike when mac is set.
 */
#include "base/safe.h"

#include <cxxabi.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <regex>
#include <system_error>

#include "base/errors.h"
#include "base/log.h"

namespace oz {

namespace {

bool is_errno(const std::error_code& code, std::initializer_list<int> values) {
  // The same number can mean something else in another category, so only the two that carry errno
  // values are compared.
  if (code.category() != std::generic_category() && code.category() != std::system_category()) return false;
  for (int v : values)
    if (code.value() == v) return true;
  return false;
}

std::string file_system_sentence(const std::error_code& code) {
  if (is_errno(code, {ENOENT, ENOTDIR})) return FILE_NOT_FOUND;
  if (is_errno(code, {EACCES, EPERM, EROFS, ETXTBSY})) return WRITE_REFUSED;
  if (is_errno(code, {ENAMETOOLONG})) return NAME_TOO_LONG;
  if (is_errno(code, {EISDIR})) return FOLDER_IN_THE_WAY;
  if (is_errno(code, {ELOOP})) return LINK_LOOP;
  return "";
}

std::string type_name(const std::type_info* type) {
  if (!type) return "unknown";
  int status = 0;
  // The demangled name is allocated with malloc, hence std::free as its deleter.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                std::free);
  return status == 0 && name ? name.get() : type->name();
}

constexpr std::array<const char*, 6> SENTENCE_KEYS = {"note", "error", "detail", "status", "message", "progress"};

bool is_sentence_key(const std::string& key) {
  for (const char* k : SENTENCE_KEYS)
    if (key == k) return true;
  return false;
}

}  // namespace

std::string friendly(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const UserError& e) {
    return e.what();
  } catch (const NotAFileError&) {
    // Caught before std::system_error, its base: a folder's EISDIR would otherwise give
    // FOLDER_IN_THE_WAY.
    return NOT_A_FILE;
  } catch (const std::system_error& e) {
    std::string sentence = file_system_sentence(e.code());
    if (!sentence.empty()) return sentence;
  } catch (const FileDataError&) {
    return NOT_A_PDF;
  } catch (const SigningError& e) {
    // An empty text falls through to SOMETHING_WRONG, as does a system error with no sentence of
    // its own.
    if (*e.what()) return e.what();
  } catch (const ToolError& e) {
    if (*e.what()) return e.what();
  } catch (const ValueError& e) {
    if (*e.what()) return e.what();
  } catch (...) {
  }
  return SOMETHING_WRONG;
}

std::string here(std::string_view text, bool mac) {
  if (!mac || text.empty()) return std::string(text);
  static const std::regex pc(R"(\b(this|This|the|The|your|Your) PC\b)");
  // $1 keeps the word as written: "Your PC" becomes "Your Mac", while "a PC" stays.
  return std::regex_replace(std::string(text), pc, "$1 Mac");
}

void reword(Record& record, bool mac) {
  if (!mac) return;
  if (record.is_object()) {
    for (auto& [key, value] : record.items()) {
      // Only text under the sentence keys changes, so a file name under another key keeps its
      // "this PC".
      if (value.is_string() && is_sentence_key(key))
        value = here(value.get<std::string>(), true);
      else if (value.is_structured())
        reword(value, true);
    }
  } else if (record.is_array()) {
    for (auto& item : record)
      if (item.is_structured()) reword(item, true);
  }
}

std::string describe_failure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    // The current exception type is known only inside a handler; it is the type thrown, not the
    // std::exception caught.
    return type_name(abi::__cxa_current_exception_type()) + ": " + e.what();
  } catch (...) {
    return type_name(abi::__cxa_current_exception_type());
  }
}

Record safe(std::string_view name, const std::function<Record()>& call, bool mac) {
  Record record;
  try {
    record = call();
  } catch (const UserError& e) {
    log().info(std::string(name) + ": " + e.what());
    record = Record{{"error", e.what()}};
  } catch (...) {
    auto failure = std::current_exception();
    log().error(std::string(name) + " failed:\n" + describe_failure(failure));
    record = Record{{"error", friendly(failure)}};
  }
  reword(record, mac);
  return record;
}

}  // namespace oz

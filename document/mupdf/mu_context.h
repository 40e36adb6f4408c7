// The MuPDF context of the calling thread, and MuPDF errors as C++ exceptions.
#pragma once

#include <mupdf/fitz.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace oz {

// A MuPDF failure; `code` is MuPDF's error code (FZ_ERROR_GENERIC, FZ_ERROR_SYNTAX, ...).
struct MuError : std::runtime_error {
  MuError(int code, const std::string& message) : std::runtime_error(message), code(code) {}
  int code;
};

// This thread's clone of the one base context (made on first use, dropped when the thread ends).
fz_context* mu_ctx();

// Runs body(ctx) inside fz_try and throws MuError once the try block is over, so a longjmp
// never skips a C++ destructor. The body must hold no object with a destructor and must not
// throw: it is plain MuPDF calls on pointers, writing its results to variables outside.
template <class Body>
void mu_try(Body&& body) {
  static_assert(std::is_nothrow_invocable_v<Body&, fz_context*>, "mu_try bodies are noexcept");
  fz_context* ctx = mu_ctx();
  int code = 0;
  char message[256] = "";
  fz_try(ctx) { body(ctx); }
  fz_catch(ctx) {
    code = fz_caught(ctx);
    std::strncpy(message, fz_caught_message(ctx), sizeof message - 1);
  }
  if (code != 0) throw MuError(code, message);
}

// mu_try for a body that answers a plain value (a pointer or a number).
template <class Body>
auto mu_call(Body&& body) {
  using Result = std::invoke_result_t<Body&, fz_context*>;
  static_assert(std::is_trivially_destructible_v<Result>, "mu_call answers plain values");
  Result result{};
  mu_try([&](fz_context* ctx) noexcept { result = body(ctx); });
  return result;
}

}  // namespace oz

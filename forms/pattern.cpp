#define PCRE2_CODE_UNIT_WIDTH 8
#include "forms/pattern.h"

#include <pcre2.h>

#include <stdexcept>

namespace oz::forms {

struct Pattern::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

Pattern::Pattern(const std::string& expression) : code_(std::make_unique<Code>()) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                              PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  if (!code_->code) throw std::logic_error("bad pattern: " + expression);
  pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE);  // without JIT it still matches
}

Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

size_t Pattern::position_in(std::string_view text) const {
  auto span = span_from(text, 0);
  return span ? span->first : std::string_view::npos;
}

std::optional<std::pair<size_t, size_t>> Pattern::span_from(std::string_view text, size_t from) const {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, data, nullptr);
  std::optional<std::pair<size_t, size_t>> span;
  if (rc >= 0) {
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    span = std::pair<size_t, size_t>(ov[0], ov[1]);
  }
  pcre2_match_data_free(data);
  return span;
}

}  // namespace oz::forms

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
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, nullptr);
  size_t at = rc >= 0 ? size_t(pcre2_get_ovector_pointer(data)[0]) : std::string_view::npos;
  pcre2_match_data_free(data);
  return at;
}

}  // namespace oz::forms

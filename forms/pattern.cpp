// Runs PCRE2 regular expressions over UTF-8 text and gives back byte spans. The constructor
// compiles the expression once, with a callout where a reading is complete; a search given a check
// sets it on a match context, and a refusal there makes PCRE2 backtrack. A search without a check
// runs the same compiled code and passes the callout by.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "forms/pattern.h"

#include <pcre2.h>

#include <stdexcept>

namespace oz::forms {

struct Pattern::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

// Called where a reading is complete; without a callout function set it is passed over.
int ask_accept(pcre2_callout_block* block, void* data) {
  const auto& accept = *static_cast<const Pattern::Accept*>(data);
  return accept(block->start_match, block->current_position) ? 0 : 1;  // 1 backtracks
}

}  // namespace

Pattern::Pattern(const std::string& expression) : code_(std::make_unique<Code>()) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Every reading must reach the callout, so no repeat is made possessive.
  std::string wrapped = "(?:" + expression + ")(?C1)";
  // The group puts the callout after the whole expression: in "a|b" it would otherwise follow only
  // b. It captures nothing, so \1 keeps its number.
  code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(wrapped.data()), wrapped.size(),
                              PCRE2_UTF | PCRE2_UCP | PCRE2_NO_AUTO_POSSESS, &error, &offset, nullptr);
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
  return span_from(text, from, nullptr);
}

std::optional<std::pair<size_t, size_t>> Pattern::span_from(std::string_view text, size_t from,
                                                            const Accept& accept) const {
  pcre2_match_context* context = nullptr;
  if (accept) {
    context = pcre2_match_context_create(nullptr);
    pcre2_set_callout(context, ask_accept, const_cast<Accept*>(&accept));
  }
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  // The whole text goes in with an offset, not a cut piece, so \b and lookbehinds still see what
  // stands before `from`.
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, data, context);
  std::optional<std::pair<size_t, size_t>> span;
  // Errors are negative too, such as text that isn't valid UTF-8, and read as no match.
  if (rc >= 0) {
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    span = std::pair<size_t, size_t>(ov[0], ov[1]);
  }
  pcre2_match_data_free(data);
  pcre2_match_context_free(context);
  return span;
}

}  // namespace oz::forms

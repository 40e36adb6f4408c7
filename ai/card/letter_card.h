// The letter card: what a letter wants from its reader, as the AI filled it in, tidied and
// checked against the document's own text (amount, deadline and references must be printed).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"

namespace oz::ai::card {

inline constexpr size_t MAX_ASKS = 4;
inline constexpr size_t MAX_REFS = 4;

// The answer object: the whole text, else its stretch from the first "{" to the last "}".
// ValueError when neither is a JSON object.
Record parse(std::string_view answer);

// Comparable words: NFKC, full lower case, thousands commas dropped, only letters, digits,
// marks, currency signs and decimal points kept, single-spaced.
std::string words(std::string_view text);

// The pages (from 1) whose text holds the value's words as whole words.
std::vector<int> found_on(std::string_view value, const std::vector<std::string>& page_words);

// The ways a real ISO date may be printed; empty for anything else.
std::vector<std::string> date_forms(std::string_view iso);

// The card, every value within its limits; `texts` are the page texts in page order. `pictures`
// are the pages without text that are pictures (a value missing from the text may stand there).
Record normalise(const Record& answer, const std::vector<std::string>& texts, const std::vector<bool>& pictures);

// The example shape put into the question when a service can't take a fixed answer shape.
std::string card_shape();

// Texts as the card keeps them: single-spaced, cut to n characters with "…".
std::string clip(const Record& value, size_t n);

}  // namespace oz::ai::card

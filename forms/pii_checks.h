// The checksums that tell a real card, bank or health number from digits that only look like
// one. Digits of every script count; a number made of one repeated digit never passes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oz::forms {

// The decimal digits of a UTF-8 text, in order, whatever their script.
std::vector<int> digits_of(std::string_view text);

bool luhn_ok(std::string_view text);
bool nhs_ok(std::string_view text);
bool iban_ok(std::string_view text);
// Refuses the numbers never issued: area 000, 666 or 900-999, group 00, serial 0000.
bool ssn_ok(std::string_view text);

}  // namespace oz::forms

namespace oz::forms {

// The text with every digit, of any script, written as "#": what may leave the computer.
std::string masked_digits(std::string_view text);

}  // namespace oz::forms

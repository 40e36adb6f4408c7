// Amounts as documents print them, read into whole hundredths (pence or cents) and written back.
// No floating point touches money.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"

namespace oz::extract {

// The text as an amount in hundredths, or none when it is not one (or has more than 15 whole
// digits, such as a card number).
std::optional<int64_t> cents(std::string_view text);

// 123450 as "1,234.50", -5 as "-0.05"; no currency sign.
std::string money(int64_t amount);

// An amount only for text that is plainly one: not a year, phone number, identifier, date or
// percentage.
std::optional<int64_t> amount(std::string_view text);

// The text, trimmed, has the shape of an amount as a whole ("(1,234.50)", "£12", "1.234,56").
bool amount_shaped(std::string_view text);

// "$500 million" as the JSON number 500000000; a whole number when it has no fraction.
std::optional<Record> scaled_amount(std::string_view text);

// A dash standing for nothing: "—", "$ –", "(—)".
bool nil(std::string_view text);

// The cells of one column and its heading make a column of figures.
bool numeric(const std::vector<std::string_view>& cells, std::string_view heading);
bool numeric(const std::vector<std::string>& cells, std::string_view heading);

}  // namespace oz::extract

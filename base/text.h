// Small shared helpers: local time text, data URLs, colours, rounding for the page.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oz {

// "28 Oct 2026, 23:30" in local time; none for none, "" and "?"; other unreadable text unchanged.
std::optional<std::string> nice_time(const std::optional<std::string>& iso);

// "data:<mime>;base64,<base64 without line breaks>".
std::string data_url(std::string_view bytes, std::string_view mime);
std::string base64(std::string_view bytes);

using Rgb = std::array<double, 3>;

// "#rrggbb" or "rgb" to fractions 0..1; the default for anything else.
Rgb hex_rgb(std::string_view colour, Rgb fallback = {0, 0, 0});

// A packed 0xrrggbb integer, or a sequence of fractions, to "#rrggbb".
std::string rgb_hex(unsigned packed);
std::string rgb_hex(const std::vector<double>& fractions);

// Without the ASCII blanks (space, tab, line breaks, form feed, vertical tab) at either end.
std::string trimmed(std::string_view text);

// Letters A-Z to a-z; every other byte, UTF-8 included, as it is.
std::string ascii_lower(std::string_view text);

// The name after "a" or "an", chosen by its first letter: "an Orlenzo", "a Vessaro".
std::string with_article(std::string_view name);

// &, <, >, " and ' as HTML character references.
std::string html_escape(std::string_view text);

// "1 page", "3 pages", "0 pages": a count with its word, singular for one.
std::string counted(long long n, std::string_view one, std::string_view many = "");

// Rounds to two decimals, halves to even on the exact binary value.
double round2(double value);
// The same to any number of decimals.
double round_to(double value, int decimals);

}  // namespace oz

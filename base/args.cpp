/*
 * Reads a call's arguments by position and refuses a missing or wrong one by throwing. The getters
 * fetch through at(), and the forms with a fallback ask has() first, so an absent or null argument
 * gives the fallback while one of the wrong kind still throws.
 */
#include "base/args.h"

#include <cmath>

#include "base/errors.h"

namespace oz {

Args::Args(const Record& list) {
  if (list.is_null()) {
    list_ = Record::array();
  } else if (list.is_array()) {
    list_ = list;
  } else {
    throw ArgError("arguments must be a list");
  }
}

void Args::at_most(size_t n) const {
  if (list_.size() > n) throw ArgError("too many arguments");
}

const Record& Args::at(size_t i) const {
  // Messages count from 1: index 0 is "argument 1".
  if (i >= list_.size()) throw ArgError("missing argument " + std::to_string(i + 1));
  return list_[i];
}

std::string Args::text(size_t i) const {
  const Record& v = at(i);
  if (!v.is_string()) throw ArgError("argument " + std::to_string(i + 1) + " must be text");
  return v.get<std::string>();
}

std::optional<std::string> Args::optional_text(size_t i) const {
  if (!has(i)) return std::nullopt;
  return text(i);
}

double Args::number(size_t i) const {
  const Record& v = at(i);
  if (!v.is_number()) throw ArgError("argument " + std::to_string(i + 1) + " must be a number");
  double d = v.get<double>();
  if (!std::isfinite(d)) throw ArgError("argument " + std::to_string(i + 1) + " must be finite");
  return d;
}

double Args::number_or(size_t i, double fallback) const { return has(i) ? number(i) : fallback; }

int64_t Args::integer(size_t i) const {
  const Record& v = at(i);
  // Tested first, because an unsigned value above INT64_MAX would turn negative in the conversion
  // below.
  if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX))
    throw ArgError("argument " + std::to_string(i + 1) + " is too large");
  if (v.is_number_integer()) return v.get<int64_t>();
  double d = number(i);
  // Up to 9.0e15, just under 2^53, a double holds each whole number exactly. So 3.0 passes as 3,
  // and 3.5 is refused.
  if (d != std::floor(d) || std::fabs(d) > 9.0e15)
    throw ArgError("argument " + std::to_string(i + 1) + " must be a whole number");
  return int64_t(d);
}

int64_t Args::integer_or(size_t i, int64_t fallback) const { return has(i) ? integer(i) : fallback; }

bool Args::flag_or(size_t i, bool fallback) const {
  if (!has(i)) return fallback;
  const Record& v = at(i);
  if (v.is_boolean()) return v.get<bool>();
  // Numbers count as flags too: 0 is false, any other finite number true.
  if (v.is_number()) return number(i) != 0;
  throw ArgError("argument " + std::to_string(i + 1) + " must be true or false");
}

}  // namespace oz

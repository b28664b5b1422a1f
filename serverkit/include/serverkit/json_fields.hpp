// Reading members of JSON that came from outside (posts, script messages, reader lines, request
// bodies, stored files) without trusting their kinds: a member that is missing, of another kind
// or out of range reads as absent or as the caller's fallback, so nothing unchecked reaches a
// narrowing cast. Each reader takes any value: a value that is no object has no members.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace serverkit {

using Json = mokrel::Json;

inline constexpr double kLargestNumber = 1e9;  // no game or setting sends more

// The number at `key` when it lies within [lo, hi]; nullopt otherwise (and for no number).
std::optional<double> number_field(const Json& o, const char* key, double lo = -kLargestNumber,
                                   double hi = kLargestNumber);
// The number at `key` held within [lo, hi]; `fallback` when it is missing or not finite.
double clamped_number(const Json& o, const char* key, double fallback, double lo = -kLargestNumber,
                      double hi = kLargestNumber);
// clamped_number as a whole number.
inline int clamped_int(const Json& o, const char* key, int fallback) {
  return static_cast<int>(clamped_number(o, key, fallback));
}
// number_field as a whole number; `fallback` when it is absent.
int int_field(const Json& o, const char* key, int fallback = 0);
// A JSON integer at `key`; `fallback` for any other kind, a fraction included.
std::int64_t integer_field(const Json& o, const char* key, std::int64_t fallback = 0);
// The text at `key`; empty for any other kind.
std::string text_field(const Json& o, const char* key);
// The text at `key`, or the digits of an unsigned integer there (large ids sometimes come
// unquoted); empty otherwise.
std::string id_field(const Json& o, const char* key);
// True only for a member that is the JSON value true.
bool flag_field(const Json& o, const char* key);
// Whether `v` is a JSON integer within [lo, hi].
bool whole_within(const Json& v, std::int64_t lo, std::int64_t hi);

}  // namespace serverkit

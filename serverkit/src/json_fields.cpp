/*
 * Reads typed members out of JSON whose shape is not known beforehand, giving a fallback or an
 * empty value instead of throwing. The readers by key share one lookup, which yields null for a
 * missing key or a value that is no object, and then test the member's kind before converting it.
 */
#include "serverkit/json_fields.hpp"

#include <algorithm>
#include <cmath>

namespace serverkit {

namespace {
// The pointer leads into `o`, so it must not outlive it.
const Json* member(const Json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}
}  // namespace

std::optional<double> number_field(const Json& o, const char* key, double lo, double hi) {
  const Json* m = member(o, key);
  if (!m || !m->is_number()) return std::nullopt;
  double v = m->get<double>();
  if (!(v >= lo && v <= hi)) return std::nullopt;  // NaN fails both
  return v;
}

double clamped_number(const Json& o, const char* key, double fallback, double lo, double hi) {
  const Json* m = member(o, key);
  if (!m || !m->is_number()) return fallback;
  double v = m->get<double>();
  // In [-5, 5] a 1e12 becomes 5, but an infinity or NaN gives the fallback, not a bound.
  return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

int int_field(const Json& o, const char* key, int fallback) {
  auto v = number_field(o, key);
  // The cast cuts the fraction, so 2.75 gives 2; number_field's default range has already turned
  // 1e12 away.
  return v ? static_cast<int>(*v) : fallback;
}

std::int64_t integer_field(const Json& o, const char* key, std::int64_t fallback) {
  const Json* m = member(o, key);
  return m && m->is_number_integer() ? m->get<std::int64_t>() : fallback;
}

std::string text_field(const Json& o, const char* key) {
  const Json* m = member(o, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

std::string id_field(const Json& o, const char* key) {
  const Json* m = member(o, key);
  // Kept an integer throughout, since a double would round long ids above 2^53.
  if (m && m->is_number_unsigned()) return std::to_string(m->get<std::uint64_t>());
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

bool flag_field(const Json& o, const char* key) {
  const Json* m = member(o, key);
  return m && m->is_boolean() && m->get<bool>();
}

bool whole_within(const Json& v, std::int64_t lo, std::int64_t hi) {
  if (!v.is_number_integer()) return false;
  auto n = v.get<std::int64_t>();
  return n >= lo && n <= hi;
}

}  // namespace serverkit

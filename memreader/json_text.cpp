#include "json_text.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace plovik {

namespace {

constexpr uint64_t kPow10[] = {1, 10, 100, 1000};

// "00" to "99", so that digits are written two at a time.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes v's decimal digits ending at `end`; returns where they begin.
char* digits_before(char* end, uint64_t v) {
  while (v >= 100) {
    uint64_t rest = v % 100;
    v /= 100;
    end -= 2;
    std::memcpy(end, kPairs + 2 * rest, 2);
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// v * 10^decimals rounded to an integer, ties to even; false when v is too large for the
// exact integer path (printf is asked then).
bool scaled(double v, int decimals, uint64_t& q) {
  if (!(v < 1e15)) return false;
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  auto biased = static_cast<int>(bits >> 52);  // v is not negative: no sign bit
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  // v = mantissa * 2^-shift exactly; as v is below 2^50, the shift is at least 3.
  int shift = 1074;
  if (biased != 0) {
    mantissa |= uint64_t{1} << 52;
    shift = 1075 - biased;
  }
  if (shift >= 64 || mantissa == 0) {
    q = 0;  // zero, or below half of the last decimal's unit
    return true;
  }
  uint64_t num = mantissa * kPow10[decimals];  // below 2^63
  q = num >> shift;
  uint64_t rest = num & ((uint64_t{1} << shift) - 1);
  uint64_t half = uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  return true;
}

}  // namespace

void append_uint(std::string& out, uint64_t v) {
  char buf[24];
  char* end = buf + sizeof buf;
  char* begin = digits_before(end, v);
  out.append(begin, static_cast<size_t>(end - begin));
}

void append_int(std::string& out, int64_t v) {
  if (v < 0) {
    out += '-';
    append_uint(out, uint64_t{0} - static_cast<uint64_t>(v));
    return;
  }
  append_uint(out, static_cast<uint64_t>(v));
}

void append_fixed(std::string& out, double v, int decimals) {
  uint64_t q = 0;
  if (!std::isfinite(v) || decimals < 0 || decimals > 3 || !scaled(std::fabs(v), decimals, q)) {
    char buf[400];
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    if (n > 0 && static_cast<size_t>(n) < sizeof buf) out.append(buf, static_cast<size_t>(n));
    return;
  }
  char buf[32];
  char* end = buf + sizeof buf;
  char* p = end;
  if (decimals > 0) {
    uint64_t frac = q % kPow10[decimals];
    for (int i = 0; i < decimals; ++i) {
      *--p = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    *--p = '.';
  }
  p = digits_before(p, q / kPow10[decimals]);
  if (std::signbit(v)) *--p = '-';
  out.append(p, static_cast<size_t>(end - p));
}

void append_json_string(std::string& out, const char* text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  const char* run = text;
  for (const char* p = text;; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(run, static_cast<size_t>(p - run));
    if (c == 0) break;
    if (c == '"' || c == '\\') {
      char esc[2] = {'\\', static_cast<char>(c)};
      out.append(esc, sizeof esc);
    } else {
      char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(esc, sizeof esc);
    }
    run = p + 1;
  }
  out += '"';
}

}  // namespace plovik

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

// The number of decimal digits of v.
int digit_count(uint64_t v) {
  int n = 1;
  for (; v >= 10000; v /= 10000) n += 4;
  return n + (v >= 10) + (v >= 100) + (v >= 1000);
}

// v's digits from p on; returns their end.
char* write_uint(char* p, uint64_t v) {
  char* end = p + digit_count(v);
  digits_before(end, v);
  return end;
}

// The text of q / 10^D with D decimals from p on; returns its end. The unit is a constant
// for each D, so that no division is a division instruction.
template <int D>
char* write_scaled(char* p, uint64_t q) {
  constexpr uint64_t kUnit = kPow10[D];
  p = write_uint(p, q / kUnit);
  if constexpr (D > 0) {
    uint64_t frac = q % kUnit;
    *p = '.';
    for (int i = D; i > 0; --i) {
      p[i] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    p += D + 1;
  }
  return p;
}

// Whether any of a word's bytes needs an escape in a JSON string: below 0x20, '"' or '\'.
// Exact when it says none (a flag can be false only above a byte that needs one).
bool needs_escape(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
  uint64_t low = (w - kOnes * 0x20) & ~w;
  uint64_t q = (quote - kOnes) & ~quote;
  uint64_t b = (backslash - kOnes) & ~backslash;
  return ((low | q | b) & kHighs) != 0;
}

// Room for a number's text: a sign and twenty digits, or a sign, eighteen digits and the point.
constexpr size_t kNumberRoom = 24;

}  // namespace

void TextWriter::grow(size_t n) {
  constexpr size_t kStep = 2048;
  size_t at = p_ ? static_cast<size_t>(p_ - out_.data()) : out_.size();
  out_.resize(at + (n > kStep ? n : kStep));
  p_ = out_.data() + at;
  end_ = out_.data() + out_.size();
}

void append_uint(TextWriter& out, uint64_t v) { out.advance(write_uint(out.room(kNumberRoom), v)); }

void append_int(TextWriter& out, int64_t v) {
  char* p = out.room(kNumberRoom);
  if (v < 0) *p++ = '-';
  uint64_t magnitude = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  out.advance(write_uint(p, magnitude));
}

namespace {

// v's text from p on, with room for kNumberRoom bytes there; returns its end, or null for a
// value the integer path does not take (printf writes those).
char* write_fixed(char* p, double v, int decimals) {
  uint64_t q = 0;
  if (!std::isfinite(v) || decimals < 0 || decimals > 3 || !scaled(std::fabs(v), decimals, q)) {
    return nullptr;
  }
  // v is below 10^15, so q has at most 18 digits.
  if (std::signbit(v)) *p++ = '-';
  switch (decimals) {
    case 0:
      return write_scaled<0>(p, q);
    case 1:
      return write_scaled<1>(p, q);
    case 2:
      return write_scaled<2>(p, q);
    default:
      return write_scaled<3>(p, q);
  }
}

void append_printed(TextWriter& out, double v, int decimals) {
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  if (n > 0 && static_cast<size_t>(n) < sizeof buf) out.put(buf, static_cast<size_t>(n));
}

}  // namespace

void append_fixed(TextWriter& out, double v, int decimals) {
  if (char* end = write_fixed(out.room(kNumberRoom), v, decimals)) {
    out.advance(end);
  } else {
    append_printed(out, v, decimals);
  }
}

void append_fixed_array(TextWriter& out, const double* v, int count, int decimals) {
  // One room for them all, and the cursor kept in a register from one number to the next.
  char* p = out.room(static_cast<size_t>(count) * (kNumberRoom + 1) + 2);
  *p++ = '[';
  for (int i = 0; i < count; ++i) {
    if (i) *p++ = ',';
    if (char* end = write_fixed(p, v[i], decimals)) {
      p = end;
      continue;
    }
    out.advance(p);
    append_printed(out, v[i], decimals);
    p = out.room(static_cast<size_t>(count - i) * (kNumberRoom + 1) + 1);
  }
  *p++ = ']';
  out.advance(p);
}

void append_json_string(TextWriter& out, const char* text) {
  static const char kHex[] = "0123456789abcdef";
  size_t n = std::strlen(text);
  // Each byte takes at most six (\u00XX); a word is stored whole while eight remain.
  char* p = out.room(6 * n + 2);
  *p++ = '"';
  size_t i = 0;
  bool verbatim = true;  // every byte so far went out as it came, one for one
  for (;;) {
    uint64_t w;
    while (i + 8 <= n && (std::memcpy(&w, text + i, 8), !needs_escape(w))) {
      std::memcpy(p, &w, 8);
      p += 8;
      i += 8;
    }
    if (i == n) break;
    // The last few bytes as the string's last word, over bytes that went out as they are.
    if (verbatim && n >= 8 && n - i < 8 && (std::memcpy(&w, text + n - 8, 8), !needs_escape(w))) {
      std::memcpy(p - (i - (n - 8)), &w, 8);
      p += n - i;
      break;
    }
    auto c = static_cast<unsigned char>(text[i++]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      *p++ = static_cast<char>(c);
    } else if (c == '"' || c == '\\') {
      p[0] = '\\';
      p[1] = static_cast<char>(c);
      p += 2;
      verbatim = false;
    } else {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      std::memcpy(p, esc, sizeof esc);
      p += sizeof esc;
      verbatim = false;
    }
  }
  *p++ = '"';
  out.advance(p);
}

void append_int(std::string& out, int64_t v) {
  TextWriter w(out);
  append_int(w, v);
}

void append_uint(std::string& out, uint64_t v) {
  TextWriter w(out);
  append_uint(w, v);
}

void append_fixed(std::string& out, double v, int decimals) {
  TextWriter w(out);
  append_fixed(w, v, decimals);
}

void append_json_string(std::string& out, const char* text) {
  TextWriter w(out);
  append_json_string(w, text);
}

}  // namespace plovik

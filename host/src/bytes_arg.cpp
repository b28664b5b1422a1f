#include "host/bytes_arg.hpp"

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/utf8.hpp"

namespace mokrel {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  size_t pos = 0;

  void ws() {
    while (pos < s_.size() && is_ws(s_[pos])) ++pos;
  }
  bool at(char c) const { return pos < s_.size() && s_[pos] == c; }
  bool eat(char c) {
    if (!at(c)) return false;
    ++pos;
    return true;
  }

  // A string at `pos`, decoded; false when it is malformed.
  bool string(std::string& out) {
    if (!eat('"')) return false;
    out.clear();
    while (pos < s_.size()) {
      char c = s_[pos++];
      if (c == '"') return true;
      auto b = static_cast<unsigned char>(c);
      if (b < 0x20) return false;
      if (b >= 0x80) {
        // Multi-byte UTF-8, held to the same rules as the JSON reader's.
        size_t len = utf8_sequence_length(s_, pos - 1);
        if (len == 0) return false;
        out.append(s_.substr(pos - 1, len));
        pos += len - 1;
        continue;
      }
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos >= s_.size()) return false;
      char e = s_[pos++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t lo;
            if (!(eat('\\') && eat('u') && hex4(lo)) || lo < 0xDC00 || lo > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // Skips one value of any kind; false when it is malformed. Containers are walked with a
  // depth counter, so deep nesting cannot exhaust the stack.
  bool skip_value() {
    std::vector<char> stack;
    std::string scratch;
    for (;;) {
      ws();
      if (pos >= s_.size()) return false;
      char c = s_[pos];
      if (c == '{' || c == '[') {
        ++pos;
        stack.push_back(c == '{' ? '}' : ']');
        ws();
        if (eat(stack.back())) {
          stack.pop_back();
        } else {
          if (stack.back() == '}') {
            if (!string(scratch)) return false;
            ws();
            if (!eat(':')) return false;
          }
          continue;
        }
      } else if (c == '"') {
        if (!string(scratch)) return false;
      } else if (!scalar()) {
        return false;
      }
      // After a value: close containers or move to the next element.
      for (;;) {
        if (stack.empty()) return true;
        ws();
        if (eat(stack.back())) {
          stack.pop_back();
          continue;
        }
        if (!eat(',')) return false;
        if (stack.back() == '}') {
          ws();
          if (!string(scratch)) return false;
          ws();
          if (!eat(':')) return false;
        }
        break;
      }
    }
  }

  std::string_view text(size_t from, size_t to) const { return s_.substr(from, to - from); }
  size_t size() const { return s_.size(); }
  char peek() const { return s_[pos]; }
  const char* data() const { return s_.data(); }

 private:
  bool hex4(uint32_t& v) {
    if (s_.size() - pos < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  static void utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  // A number or literal, checked against the JSON grammar.
  bool scalar() {
    auto lit = [&](const char* w) {
      size_t n = std::strlen(w);
      if (s_.substr(pos, n) != w) return false;
      pos += n;
      return true;
    };
    char c = s_[pos];
    if (c == 't') return lit("true");
    if (c == 'f') return lit("false");
    if (c == 'n') return lit("null");
    auto digit = [&] { return pos < s_.size() && s_[pos] >= '0' && s_[pos] <= '9'; };
    size_t start = pos;
    bool exponent = false;
    eat('-');
    if (!digit()) return false;
    if (s_[pos] == '0')
      ++pos;
    else
      while (digit()) ++pos;
    if (eat('.')) {
      if (!digit()) return false;
      while (digit()) ++pos;
    }
    if (at('e') || at('E')) {
      exponent = true;
      ++pos;
      if (!eat('+')) eat('-');
      if (!digit()) return false;
      while (digit()) ++pos;
    }
    // The JSON reader refuses numbers that overflow a double; so do we.
    if (exponent || pos - start > 15) {
      std::string token(s_.substr(start, pos - start));
      if (std::isinf(std::strtod(token.c_str(), nullptr))) return false;
    }
    return true;
  }

  std::string_view s_;
};

// The decoded value of one occurrence of the member.
struct Found {
  size_t begin = 0, end = 0;  // the value's text
  bool is_array = false;
  std::vector<uint8_t> bytes;         // when every element is a byte
  size_t bad_begin = 0, bad_end = 0;  // else the first element that is not
  bool bad = false;
};

bool digit(char c) { return static_cast<unsigned>(c - '0') <= 9; }

// A large output buffer is faulted in far faster in huge pages, where the system offers them
// on request; a refusal changes nothing. Windows gives large pages only to privileged programs,
// so there it is left alone.
void advise_huge_pages(void* p, size_t n) {
#ifdef __linux__
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (n < 4 * kHuge) return;
  auto begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  auto end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

// Number of ',' bytes in [p, e), eight at a time.
size_t count_commas(const char* p, const char* e) {
  size_t n = 0;
  constexpr uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
  for (; e - p >= 8; p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    w ^= kOnes * ',';
    // A byte of t has its high bit set exactly when that byte of w is zero.
    uint64_t t = ~(((w & kLow7) + kLow7) | w | kLow7);
    n += static_cast<size_t>(__builtin_popcountll(t));
  }
  for (; p < e; ++p) n += *p == ',';
  return n;
}

// Decodes and checks the array at the scanner's position (on its "["), in one pass.
bool decode_array(Scanner& sc, Found& f) {
  const char* base = sc.data();
  const char* p = base + sc.pos + 1;
  const char* e = base + sc.size();
  // At most one element more than there are commas.
  size_t most = count_commas(p, e) + 1;
  f.bytes.clear();
  f.bytes.reserve(most);
  advise_huge_pages(f.bytes.data(), most);
  f.bytes.resize(most);
  uint8_t* out = f.bytes.data();
  // Kept in a local: stores through `out` may alias anything, which would make the compiler
  // reload a member after every byte.
  bool bad = false;
  auto finish = [&](const char* close) {
    f.bad = bad;
    f.bytes.resize(static_cast<size_t>(out - f.bytes.data()));
    sc.pos = static_cast<size_t>(close + 1 - base);
    return true;
  };
  auto skip_ws = [&] {
    while (p < e && is_ws(*p)) ++p;
  };
  skip_ws();
  if (p < e && *p == ']') return finish(p);
  for (;;) {
    if (p >= e) return false;
    // The common element: one to three digits and no sign, fraction or exponent. Four
    // characters of look-ahead are in bounds, so they are read without checks.
    if (!bad && e - p > 4) {
      unsigned v = static_cast<unsigned char>(p[0]) - '0';
      if (v <= 9) {
        const char* q = p + 1;
        unsigned d = static_cast<unsigned char>(*q) - '0';
        if (v != 0 && d <= 9) {
          v = v * 10 + d;
          d = static_cast<unsigned char>(*++q) - '0';
          if (d <= 9) {
            v = v * 10 + d;
            d = static_cast<unsigned char>(*++q) - '0';
          }
        }
        if (d > 9 && v <= 255 && *q != '.' && *q != 'e' && *q != 'E') {
          *out++ = static_cast<uint8_t>(v);
          p = q;
          if (*p == ',') {
            ++p;
            if (digit(*p)) continue;
            skip_ws();
            if (p < e && *p == ']') return false;  // a trailing comma
            continue;
          }
          goto after_element;
        }
      }
    }
    // Anything else: "-0", the last few characters, or an element that is not a byte.
    {
      unsigned v = 0;
      bool plain = false;
      const char* q = p;
      if (!bad) {
        bool minus = q < e && *q == '-';
        if (minus) ++q;
        if (q < e && digit(*q)) {
          v = static_cast<unsigned>(*q++ - '0');
          for (int k = 0; k < 2 && v != 0 && q < e && digit(*q); ++k)
            v = v * 10 + static_cast<unsigned>(*q++ - '0');
          plain = v <= 255 && (!minus || v == 0) && q < e && !digit(*q) && *q != '.' && *q != 'e' &&
                  *q != 'E';
        }
      }
      if (plain) {
        *out++ = static_cast<uint8_t>(v);  // "-0" is the integer 0 to the JSON reader
        p = q;
      } else {
        sc.pos = static_cast<size_t>(p - base);
        size_t from = sc.pos;
        if (!sc.skip_value()) return false;
        if (!bad) {
          bad = true;
          f.bad_begin = from;
          f.bad_end = sc.pos;
        }
        p = base + sc.pos;
      }
    }
  after_element:
    skip_ws();
    if (p >= e) return false;
    if (*p == ',') {
      ++p;
      skip_ws();
      if (p < e && *p == ']') return false;
      continue;
    }
    if (*p == ']') return finish(p);
    return false;
  }
}

enum class Find { Malformed, Absent, Found };

// Walks the object at the scanner's position to its end, decoding the value of the member
// at `path` when it is an array. A later member of the same name replaces an earlier one.
Find find_member(Scanner& sc, std::span<const std::string_view> path, Found& out) {
  sc.ws();
  if (!sc.eat('{')) return Find::Malformed;
  bool found = false;
  std::string name;
  sc.ws();
  if (sc.eat('}')) return Find::Absent;
  for (;;) {
    sc.ws();
    if (!sc.string(name)) return Find::Malformed;
    sc.ws();
    if (!sc.eat(':')) return Find::Malformed;
    sc.ws();
    size_t vbegin = sc.pos;
    if (name == path.front() && path.size() == 1) {
      if (sc.at('[')) {
        if (!decode_array(sc, out)) return Find::Malformed;
        out.is_array = true;
      } else {
        if (!sc.skip_value()) return Find::Malformed;
        out.is_array = false;
      }
      found = true;
      out.begin = vbegin;
      out.end = sc.pos;
    } else if (name == path.front() && sc.at('{')) {
      Found inner;
      Find r = find_member(sc, path.subspan(1), inner);
      if (r == Find::Malformed) return r;
      found = r == Find::Found;
      if (found) out = std::move(inner);
    } else {
      if (!sc.skip_value()) return Find::Malformed;
      if (name == path.front()) found = false;
    }
    sc.ws();
    if (sc.eat(',')) continue;
    if (sc.eat('}')) break;
    return Find::Malformed;
  }
  return found ? Find::Found : Find::Absent;
}

}  // namespace

std::optional<ByteArrayExtract> extract_byte_array(std::string_view text,
                                                   std::span<const std::string_view> path) {
  if (path.empty()) return std::nullopt;
  Scanner sc(text);
  Found f;
  if (find_member(sc, path, f) != Find::Found) return std::nullopt;
  // The whole message must be one object with nothing after it.
  sc.ws();
  if (sc.pos != text.size() || !f.is_array) return std::nullopt;

  ByteArrayExtract out;
  out.rest.reserve(text.size() - (f.end - f.begin) + (f.bad ? f.bad_end - f.bad_begin : 0) + 2);
  out.rest.append(text.substr(0, f.begin));
  if (f.bad) {
    out.rest.push_back('[');
    out.rest.append(text.substr(f.bad_begin, f.bad_end - f.bad_begin));
    out.rest.push_back(']');
  } else {
    out.rest.append("[]");
    out.bytes = std::move(f.bytes);
  }
  out.rest.append(text.substr(f.end));
  return out;
}

}  // namespace mokrel

/*
 * Finds the array at a member path in a JSON object and splits the message in two: the elements as
 * raw bytes, and the text with that array emptied. find_member walks the whole object through a
 * Scanner, checking the grammar as it goes, and reports the value as offsets; extract_byte_array
 * then reads the elements straight from that range. The scanner's pos is the shared cursor, and a
 * failed parse may leave it in the middle of a token, so callers give up instead of retrying.
 * Malformed text, an absent member or a value that is no array gives nullopt.
 */
#include "services/bytes_arg.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mokrel {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Holds a view of the text, not a copy, so the text must outlive the scanner.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  // Public because find_member records value offsets from it and extract_byte_array sets it to
  // re-read one element.
  size_t pos = 0;

  void ws() {
    while (pos < s_.size() && is_ws(s_[pos])) ++pos;
  }
  bool at(char c) const { return pos < s_.size() && s_[pos] == c; }
  // Moves only on a match, so it also serves as a probe for optional characters such as a sign or
  // a closing bracket.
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
      // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and be
      // refused as control characters.
      auto b = static_cast<unsigned char>(c);
      if (b < 0x20) return false;
      if (b >= 0x80) {
        // Multi-byte UTF-8, held to the same rules as the JSON reader's.
        size_t n = utf8_tail(pos - 1);
        if (n == 0) return false;
        // pos is already past the lead byte, so the copy starts one back and takes the lead plus
        // its n continuation bytes.
        out.append(s_.substr(pos - 1, n + 1));
        pos += n;
        continue;
      }
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos >= s_.size()) return false;
      char e = s_[pos++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t lo;
            // lo is compared only after hex4 has filled it; the || stops at the first failed step.
            if (!(eat('\\') && eat('u') && hex4(lo)) || lo < 0xDC00 || lo > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // A low surrogate with no high one before it is no character.
            return false;
          }
          utf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // Skips one value of any kind; false when it is malformed. Containers are walked with a
  // depth counter, so deep nesting cannot exhaust the stack.
  bool skip_value() {
    // The closing bracket owed by each open container, innermost last. Its top also tells whether
    // the next element needs a key.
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
        // An empty container is complete at once and counts as a value below. Testing this only
        // right after the opening means a trailing comma as in "[1,]" is still refused.
        if (eat(stack.back())) {
          stack.pop_back();
        } else {
          if (stack.back() == '}') {
            if (!string(scratch)) return false;
            ws();
            if (!eat(':')) return false;
          }
          // The container's first value is read by the next round of the outer loop.
          continue;
        }
      } else if (c == '"') {
        if (!string(scratch)) return false;
      } else if (!scalar()) {
        return false;
      }
      // After a value: close containers or move to the next element.
      for (;;) {
        // With no container open, the value just read was the one asked for; pos stands right
        // behind it.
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
  // The number of continuation bytes of a well-formed sequence starting at `at`, or 0.
  size_t utf8_tail(size_t at) const {
    // The lead byte sets the length and may narrow the range of the first continuation byte: E0
    // and F0 would otherwise admit overlong forms, ED surrogates, and F4 values above U+10FFFF.
    // C0, C1 and F5 upwards never start a sequence.
    auto b = static_cast<unsigned char>(s_[at]);
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) need = 1;
    else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return 0;
    }
    // The lead and its need continuation bytes must all lie in the text, which keeps the reads
    // below in bounds.
    if (s_.size() - at <= need) return 0;
    for (size_t k = 1; k <= need; ++k) {
      auto c = static_cast<unsigned char>(s_[at + k]);
      if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return 0;
    }
    return need;
  }
  // Reads exactly four hex digits, most significant first: "00e9" gives 0xE9. v is meaningful only
  // when the result is true.
  bool hex4(uint32_t& v) {
    if (s_.size() - pos < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }
  // Appends cp in the shortest UTF-8 form; U+20AC becomes E2 82 AC. The caller has already
  // excluded lone surrogates.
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
      // substr clips at the end of the text, so a cut-off literal such as "tru" compares unequal
      // without reading past it.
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
    // A leading zero ends the integer part. In "01" the 1 is left over, and the caller refuses it
    // because it is neither a comma nor a closing bracket.
    if (s_[pos] == '0') ++pos;
    else while (digit()) ++pos;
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
      // strtod needs a terminated string, which a view does not promise. Tokens of up to 15
      // characters without an exponent skip this, as they are far too small to overflow.
      std::string token(s_.substr(start, pos - start));
      if (std::isinf(std::strtod(token.c_str(), nullptr))) return false;
    }
    return true;
  }

  std::string_view s_;
};

// Absent and Malformed are kept apart because an outer object is still walked to its end after an
// inner miss, but not after a syntax error.
enum class Find { Malformed, Absent, Found };

// Walks the object at the scanner's position to its end, locating the value of the member
// at `path` as [begin, end) in the text.
Find find_member(Scanner& sc, std::span<const std::string_view> path, size_t& begin,
                 size_t& end) {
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
    // White space is already skipped, so the range starts on the value's first character, which
    // extract_byte_array tests for '['.
    size_t vbegin = sc.pos;
    // A later member of the same name replaces an earlier one, hit or not.
    if (name == path.front() && path.size() == 1) {
      if (!sc.skip_value()) return Find::Malformed;
      found = true;
      begin = vbegin;
      end = sc.pos;
    } else if (name == path.front() && sc.at('{')) {
      size_t b = 0, e = 0;
      // Recurses only while path names remain, so the depth is bounded by the path and not by the
      // text.
      Find inner = find_member(sc, path.subspan(1), b, e);
      if (inner == Find::Malformed) return inner;
      // Overwrites an earlier hit even when this object lacks the rest of the path, since the
      // later duplicate counts.
      found = inner == Find::Found;
      if (found) {
        begin = b;
        end = e;
      }
    } else {
      if (!sc.skip_value()) return Find::Malformed;
      // The path goes on but this value is no object, so an earlier hit is void: for path a, b the
      // text {"a":{"b":[1]},"a":5} ends as Absent.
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
  size_t begin = 0, end = 0;
  if (find_member(sc, path, begin, end) != Find::Found) return std::nullopt;
  // The whole message must be one object with nothing after it.
  sc.ws();
  if (sc.pos != text.size()) return std::nullopt;
  if (text[begin] != '[') return std::nullopt;

  // The hot loop: digits, commas and white space, straight from the text. The value is
  // known to be a well-formed array, so only the element forms need checking here.
  std::vector<uint8_t> bytes;
  // An array of k elements takes at least 2k + 1 characters, so this never reallocates: "[1,2,3]"
  // has 7 characters and reserves 3.
  bytes.reserve((end - begin) / 2);
  const char* p = text.data() + begin + 1;
  const char* stop = text.data() + end - 1;  // the closing bracket
  auto skip_ws = [&] {
    while (p < stop && is_ws(*p)) ++p;
  };
  skip_ws();
  std::optional<std::string_view> bad;
  while (p < stop) {
    const char* elem = p;
    unsigned v = 0;
    int n = 0;
    if (*p == '-' && p + 1 < stop && p[1] == '0') {
      // "-0" is the integer 0 for the JSON reader
      p += 2;
      n = 1;
    } else if (*p == '0') {
      ++p;
      n = 1;
    } else {
      // Stopping at four digits keeps v at 9999 or less, so it cannot overflow, and four are
      // enough to reject the element.
      while (p < stop && *p >= '0' && *p <= '9' && n < 4) {
        v = v * 10 + static_cast<unsigned>(*p - '0');
        ++p;
        ++n;
      }
    }
    // The character after the digits must end the element: "12.5" stops at the point and "1e2" at
    // the e, so both fail. Strings, containers, literals and other negative numbers leave n at 0.
    bool plain = n > 0 && n <= 3 && v <= 255 &&
                 (p == stop || *p == ',' || is_ws(*p));
    if (!plain) {
      // Starts at the text's beginning so that offsets agree with text, and ends before the
      // array's closing bracket.
      Scanner es(std::string_view(text.data(), end - 1));
      es.pos = static_cast<size_t>(elem - text.data());
      if (!es.skip_value()) return std::nullopt;
      bad = text.substr(static_cast<size_t>(elem - text.data()),
                        es.pos - static_cast<size_t>(elem - text.data()));
      break;
    }
    bytes.push_back(static_cast<uint8_t>(v));
    skip_ws();
    if (p < stop && *p == ',') {
      ++p;
      skip_ws();
    }
  }

  ByteArrayExtract out;
  out.rest.reserve(text.size() - (end - begin) + (bad ? bad->size() + 2 : 2));
  out.rest.append(text.substr(0, begin));
  // Only the first unfit element is kept and bytes stays unassigned: {"a":[1,300,2]} leaves
  // {"a":[300]}. A clean {"a":[1,2]} leaves {"a":[]} with bytes 1 and 2.
  if (bad) {
    out.rest.push_back('[');
    out.rest.append(*bad);
    out.rest.push_back(']');
  } else {
    out.rest.append("[]");
    out.bytes = std::move(bytes);
  }
  out.rest.append(text.substr(end));
  return out;
}

}  // namespace mokrel

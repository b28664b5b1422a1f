// The message text over generated pieces (RapidCheck): whatever the pieces and wherever the
// writer's room runs out, the text is the pieces' text as printf and a byte-by-byte escape
// write it.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "json_text.hpp"

namespace plovik {
namespace {

// A JSON string literal, one byte at a time.
std::string escaped(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + '"';
}

// Names as the game may hold them: mostly plain, with quotes, backslashes, control bytes and
// bytes from 0x80 up among them, of every length around a word's.
rc::Gen<std::string> names() {
  auto byte = rc::gen::weightedOneOf<char>({
      {12, rc::gen::inRange<char>('a', 'z' + 1)},
      {1, rc::gen::element('"', '\\')},
      {1, rc::gen::inRange<char>(1, 0x20)},
      {1, rc::gen::map(rc::gen::inRange(0x80, 0x100), [](int c) { return static_cast<char>(c); })},
  });
  return rc::gen::container<std::string>(*rc::gen::inRange(0, 40), byte);
}

struct Piece {
  int kind = 0;  // 0 integer, 1 fixed, 2 string, 3 literal
  int64_t integer = 0;
  float number = 0;
  int decimals = 0;
  std::string text;
};

rc::Gen<Piece> pieces() {
  return rc::gen::exec([] {
    Piece p;
    p.kind = *rc::gen::inRange(0, 4);
    p.integer = *rc::gen::arbitrary<int64_t>();
    p.number = *rc::gen::arbitrary<float>();
    p.decimals = *rc::gen::inRange(0, 4);
    p.text = *names();
    return p;
  });
}

RC_GTEST_PROP(JsonTextProperties, StringsAreEscapedAsByteByByte, ()) {
  std::string text = *names();
  std::string out = "[";
  append_json_string(out, text.c_str());
  RC_ASSERT(out == "[" + escaped(text));
}

// Pieces written after text already in the string, many enough that the room is made anew
// several times.
RC_GTEST_PROP(JsonTextProperties, WrittenPiecesAreTheirTextInOrder, ()) {
  std::string out = *rc::gen::container<std::string>(rc::gen::inRange<char>('a', 'z' + 1));
  std::string want = out;
  size_t before = out.size();
  auto list = *rc::gen::container<std::vector<Piece>>(*rc::gen::inRange(0, 400), pieces());
  {
    TextWriter w(out);
    for (const Piece& p : list) {
      char buf[512];
      switch (p.kind) {
        case 0:
          append_int(w, p.integer);
          std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(p.integer));
          want += buf;
          break;
        case 1:
          append_fixed(w, static_cast<double>(p.number), p.decimals);
          std::snprintf(buf, sizeof buf, "%.*f", p.decimals, static_cast<double>(p.number));
          want += buf;
          break;
        case 2:
          append_json_string(w, p.text.c_str());
          want += escaped(p.text);
          break;
        default:
          w.put(p.text.data(), p.text.size());
          want += p.text;
          break;
      }
    }
    RC_ASSERT(w.written() == want.size() - before);
  }
  RC_ASSERT(out == want);
}

}  // namespace
}  // namespace plovik

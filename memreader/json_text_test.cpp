/*
 * Checks the number and string formatters against independent references: snprintf for fixed
 * notation, std::to_string for signed integers, and hand-written literals for the largest unsigned
 * value and for escaped strings. Everything goes through the overloads that append to a
 * std::string.
 */
#include "json_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace plovik {
namespace {

// The format takes its precision through `*`, so decimals must precede the value. The largest
// float needs 39 digits, well within the buffer.
std::string printed(const char* format, double v, int decimals) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, decimals, v);
  return buf;
}

// Starts from a non-empty string to exercise appending, then drops that first character.
std::string fixed(double v, int decimals) {
  std::string out = "x";
  append_fixed(out, v, decimals);
  return out.substr(1);
}

// Every float the game can hold, widened as the messages widen them, prints as printf prints it.
TEST(JsonText, FixedNotationIsPrintfsForEveryKindOfFloat) {
  // Includes exact ties, which go to the even digit: with no decimals 0.5 gives 0, 1.5 gives 2 and
  // 2.5 gives 2. Tiny negatives must keep their sign, as in -0.000.
  const float edges[] = {0.0f,           -0.0f,
                         0.5f,           1.5f,
                         2.5f,           -2.5f,
                         0.25f,          0.125f,
                         0.375f,         0.05f,
                         -0.05f,         0.0005f,
                         0.0015f,        0.9995f,
                         99.95f,         1e-45f,
                         -1e-45f,        1e-38f,
                         1.1754942e-38f, 16777216.0f,
                         1e15f,          9.99e14f,
                         1.125e15f,      3.4028235e38f,
                         -3.4028235e38f, std::numeric_limits<float>::infinity(),
                         std::nanf("")};
  for (float f : edges) {
    for (int d = 0; d <= 3; ++d) {
      EXPECT_EQ(fixed(f, d), printed("%.*f", f, d)) << f << " with " << d << " decimals";
    }
  }
  // The constant seed makes a failure repeatable.
  std::mt19937 gen(20261217);
  for (int i = 0; i < 400000; ++i) {
    uint32_t bits = gen();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // Raw bits seldom land near a rounding tie, so odd rounds scale a 24-bit integer, which a
    // float holds exactly, by a power of two: 5 shifted by 1 is 2.5.
    if (i % 2) f = std::ldexp(static_cast<float>(bits >> 8), -static_cast<int>(gen() % 40));
    int d = static_cast<int>(gen() % 4);
    ASSERT_EQ(fixed(f, d), printed("%.*f", f, d)) << "bits " << bits << " with " << d;
  }
}

TEST(JsonText, IntegersAndStrings) {
  // The int64_t minimum matters because its magnitude has no positive int64_t counterpart.
  const int64_t ints[] = {0,
                          7,
                          -7,
                          10,
                          -10,
                          99,
                          100,
                          -101,
                          1000000,
                          2147483647,
                          -2147483647 - 1,
                          std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max()};
  for (int64_t v : ints) {
    std::string out;
    append_int(out, v);
    EXPECT_EQ(out, std::to_string(v));
  }
  std::string out;
  append_uint(out, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(out, "18446744073709551615");

  const struct {
    const char* in;
    const char* want;
  } strings[] = {
      {"", R"("")"},
      {"weapon_ak47", R"("weapon_ak47")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\x01tab\there\x1f", R"("\u0001tab\u0009here\u001f")"},
      {"\xd0\x96\x7f", "\"\xd0\x96\x7f\""},  // bytes from 0x7f up pass as they are
  };
  for (const auto& s : strings) {
    std::string text = "[";
    append_json_string(text, s.in);
    EXPECT_EQ(text, std::string("[") + s.want) << s.in;
  }
}

}  // namespace
}  // namespace plovik

/*
 * Makes a secret as hex text and checks a connection's first line against the full line built
 * around that secret.
 */
#include "game/reader_secret.hpp"

#include <random>

#include "game/gsi_post.hpp"

namespace tavrel {

std::string make_reader_secret() {
  // The system's random source (getrandom on Linux), not a seeded generator.
  std::random_device source;
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 4; ++i) {
    auto word = static_cast<std::uint32_t>(source());
    // Takes the lowest four bits first; four words of eight digits make the 32.
    for (int j = 0; j < 8; ++j, word >>= 4) out += kHex[word & 0xf];
  }
  return out;
}

bool is_secret_line(std::string_view line, std::string_view secret) {
  constexpr std::string_view head = R"({"secret":")", tail = R"("})";
  // An empty secret matches no line, not even one that has the right frame.
  if (secret.empty() || line.size() != head.size() + secret.size() + tail.size()) return false;
  std::string expected;
  expected.reserve(line.size());
  expected.append(head).append(secret).append(tail);
  return same_secret(line, expected);
}

}  // namespace tavrel

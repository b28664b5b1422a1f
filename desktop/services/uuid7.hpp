// UUID version 7: 48-bit Unix time in milliseconds, version and variant bits, and random
// bits, as lower-case hyphenated text. Names made in one process sort by creation order:
// within one millisecond a 12-bit counter (seeded at random) goes up.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace mokrel {

std::string new_uuid7();

// The generator's steps, for tests: the state carries the last time and counter.
struct Uuid7State {
  uint64_t last_ms = 0;
  uint16_t counter = 0;
  bool started = false;
};
std::string next_uuid7(Uuid7State& state, uint64_t now_ms, const std::array<uint8_t, 10>& random);

}  // namespace mokrel

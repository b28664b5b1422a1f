// The synthetic match as the engines see it, for their tests: each frame's game-state post and
// the memory reader's lines for it.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "channels.hpp"
#include "base/json.hpp"
#include "match.hpp"

namespace tavrel::testing {

inline const std::vector<gamefeed::Frame>& match_frames() {
  static const std::vector<gamefeed::Frame> frames = gamefeed::synthetic_match();
  return frames;
}

inline mokrel::Json match_post(std::size_t i) {
  const auto& f = match_frames();
  return mokrel::Json::parse(gamefeed::gsi_body(f[i], i ? &f[i - 1] : nullptr, "t"));
}

// Game time of a frame in milliseconds: the engines' clock in these tests.
inline std::int64_t match_ms(const gamefeed::Frame& f) { return std::llround(f.cur_time * 1000); }

}  // namespace tavrel::testing

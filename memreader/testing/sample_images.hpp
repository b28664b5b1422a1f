// Game images shared by the message benchmark and the tick golden test: a typical round, the
// largest image a tick can meet, and rounds whose numbers run through every kind of float.
#pragma once

#include <cstdint>

#include "testing/game_image.hpp"

namespace plovik::testing {

// Ten players with four weapons each, two casters, 300 other entities, a fire, two smokes,
// two flying grenades and a planted bomb.
void add_typical_round(GameImage& img);
// 64 players with the longest names, places and inventories, 64 fires of 64 burning points.
void add_largest_round(GameImage& img);
// A round whose positions, angles and timers are drawn from `seed`: ordinary values, halves
// that round to even, negative zero, tiny and huge magnitudes and raw bit patterns (NaN and
// infinities among them).
void add_scattered_round(GameImage& img, uint32_t seed);

}  // namespace plovik::testing

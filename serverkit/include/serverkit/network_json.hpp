// The one way JSON from the network enters either server. The JSON library parses any depth,
// but copying or writing a value recurses once per level, so a value nested deeper than
// kMaxJsonDepth is refused from its text, before a value is built from it.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/json.hpp"

namespace serverkit {

using Json = mokrel::Json;

inline constexpr std::size_t kMaxJsonDepth = 64;

// False when arrays and objects in `text` nest deeper than `max_depth` (brackets inside
// strings do not count). Says nothing about whether the rest is valid JSON.
bool json_depth_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// The value of `text`; a discarded value when it is not JSON or nests too deep.
Json parse_network_json(std::string_view text);

}  // namespace serverkit

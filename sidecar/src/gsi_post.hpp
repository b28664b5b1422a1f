// Reading a game-state post: the auth token check and the few members we keep for
// ourselves. The body itself is relayed unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

struct GsiPost {
  int status = 400;  // 200 accepted, 400 not a JSON object, 401 token missing or wrong
  std::string error;
  std::string map_name;  // map.name, empty when absent
  std::int64_t round = 0;  // map.round, 0 when absent
};

GsiPost read_gsi_post(std::string_view body, std::string_view expected_token);

// A comparison whose time does not depend on where the texts differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace tavrel

// Test helpers for the game module: a `launch_hlae` argument record with every member set.
#pragma once

#include <string>

#include "base/json.hpp"

namespace mokrel::testing {

// The `args` of `launch_hlae`, small and windowed, for the given HLAE and game paths.
inline Json launch_args_record(const std::string& hlae, const std::string& cs2) {
  return {{"hlae_path", hlae}, {"cs2_exe", cs2},
          {"width", 1},        {"height", 1},
          {"windowed", true},  {"borderless", true},
          {"insecure", true},  {"disable_steam_storage", true},
          {"tools", false},    {"netcon_port", 1}};
}

}  // namespace mokrel::testing

// The records a game launch hands to the report and the watcher.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mokrel {

// The argument of `launch_hlae`, members in declaration order.
struct LaunchArgs {
  std::string hlae_path;
  std::string cs2_exe;
  uint32_t width = 0;
  uint32_t height = 0;
  bool windowed = false;
  bool borderless = false;
  bool insecure = false;
  bool disable_steam_storage = false;
  bool tools = false;
  uint16_t netcon_port = 0;
  std::optional<std::string> script_cfg_name;
  std::vector<std::string> extra_hook_dlls;
};

// The moment of launch, taken just before HLAE starts and moved into the watcher.
struct LaunchSnapshot {
  std::optional<std::string> console_log_path;
  uint64_t console_size_at_launch = 0;
  uint64_t launch_time = 0;  // 100 ns units since 1601-01-01 UTC
  std::set<uint32_t> pre_launch_pids;
  // True once a later launch has begun: from then on that launch's watcher looks for new game
  // processes, so each game is reported by one watcher only. Unset: never.
  std::function<bool()> superseded;
};

}  // namespace mokrel

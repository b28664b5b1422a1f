// What the launch diagnostics reach outside themselves: the app log, the clocks, the
// process list and process waits. Tests replace the members; `live_diag_env` gives the real ones.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_read.hpp"
#include "platform/proc_snapshot.hpp"

namespace mokrel {

// How the last followed game process ended, for the screens (the log has the details).
struct GameEnd {
  uint32_t pid = 0;
  std::optional<uint32_t> code;  // none when it could not be had
  std::string how;               // the exit class ("crash: access violation")
  bool abnormal = false;
  int64_t at_ms = 0;  // wall clock, ms since 1970
};

struct DiagEnv {
  std::function<void(std::string_view tag, std::string_view message)> log;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::vector<platform::ProcessEntry>()> list_processes;
  std::function<platform::ProcessWait(uint32_t pid)> wait_process;
  // Told of each followed game's end; unset: nobody listens.
  std::function<void(const GameEnd&)> game_ended;
  // The longest wait for the event-log query before it is stopped.
  std::chrono::milliseconds event_query_limit{30000};
};

DiagEnv live_diag_env();

// The end the live environment was last told of, none before any in this run.
std::optional<GameEnd> last_game_end();

using platform::to_file_time;  // Windows file time of a system-clock instant

}  // namespace mokrel

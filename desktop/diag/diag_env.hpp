// What the launch diagnostics reach outside themselves: the app log, the clocks, the
// process list and process waits. Tests replace the members; `live_diag_env` gives the real ones.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/file_read.hpp"
#include "platform/proc_snapshot.hpp"

namespace mokrel {

struct DiagEnv {
  std::function<void(std::string_view tag, std::string_view message)> log;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::vector<platform::ProcessEntry>()> list_processes;
  std::function<platform::ProcessWait(uint32_t pid)> wait_process;
  // The longest wait for the event-log query before it is stopped.
  std::chrono::milliseconds event_query_limit{30000};
};

DiagEnv live_diag_env();

using platform::to_file_time;  // Windows file time of a system-clock instant

}  // namespace mokrel

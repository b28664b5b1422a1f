/*
 * Binds the diagnostics' hooks to the real log, clock, sleep and process calls, and converts
 * system time to Windows file time.
 */
#include "diag/diag_env.hpp"

#include <thread>

#include "services/app_log.hpp"

namespace mokrel {

DiagEnv live_diag_env() {
  DiagEnv env;
  env.log = [](std::string_view tag, std::string_view msg) { app_log_line(tag, msg); };
  env.now = [] { return std::chrono::steady_clock::now(); };
  env.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  env.list_processes = [] { return platform::list_processes(); };
  env.wait_process = [](uint32_t pid) { return platform::wait_process_exit(pid); };
  return env;
}

uint64_t to_file_time(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  constexpr int64_t kEpochDelta = 116444736000000000;  // 1601-01-01 to 1970-01-01
  // File time counts 100 ns units, hence the division: one second after 1970 gives 10000000 plus
  // the delta.
  int64_t units = duration_cast<nanoseconds>(t.time_since_epoch()).count() / 100 + kEpochDelta;
  return units < 0 ? 0 : static_cast<uint64_t>(units);
}

}  // namespace mokrel

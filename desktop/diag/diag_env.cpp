/*
 * Connects the diagnostics to the real log, clock, sleep and process calls, and keeps the latest
 * game end in one process-wide slot.
 */
#include "diag/diag_env.hpp"

#include <mutex>
#include <thread>

#include "services/app_log.hpp"

namespace mokrel {

namespace {
// Guards `g_last_end`, which the `game_ended` callback overwrites and `last_game_end` copies, so
// the two may run on different threads.
std::mutex g_end_m;
std::optional<GameEnd> g_last_end;
}  // namespace

std::optional<GameEnd> last_game_end() {
  std::lock_guard<std::mutex> l(g_end_m);
  return g_last_end;
}

DiagEnv live_diag_env() {
  DiagEnv env;
  env.log = [](std::string_view tag, std::string_view msg) { app_log_line(tag, msg); };
  env.now = [] { return std::chrono::steady_clock::now(); };
  env.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  env.list_processes = [] { return platform::list_processes(); };
  env.wait_process = [](uint32_t pid) { return platform::wait_process_exit(pid); };
  env.game_ended = [](const GameEnd& e) {
    std::lock_guard<std::mutex> l(g_end_m);
    g_last_end = e;
  };
  return env;
}

}  // namespace mokrel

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

}  // namespace mokrel

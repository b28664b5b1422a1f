// The two threads each launch leaves behind: one waits for HLAE and logs its exit, the
// other follows up to three new game processes to their exits and asks for the crash and
// console reports when an exit looks wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diag/diag_env.hpp"
#include "diag/launch_records.hpp"
#include "platform/process.hpp"

namespace mokrel {

std::string classify_exit_code(std::optional<uint32_t> code);
std::string exit_code_text(uint32_t code);  // 0x and eight lower-case hex digits

// Blocks until the process ends; its exit code when one can be had. A process that cannot
// be opened is polled in the process list every 2 s until it is gone.
std::optional<uint32_t> wait_for_process_exit(uint32_t pid, const DiagEnv& env);

void watch_launch(const LaunchSnapshot& snap, const DiagEnv& env);
void wait_hlae_exit(platform::Child hlae, const DiagEnv& env);

}  // namespace mokrel

// Starting the game through HLAE: checks the paths, builds the game's and HLAE's
// arguments, writes the launch environment line, starts HLAE and leaves two threads that
// follow HLAE and the game to their exits.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diag/diag_env.hpp"
#include "diag/launch_records.hpp"
#include "host/json.hpp"
#include "platform/command_line.hpp"
#include "platform/process.hpp"
#include "platform/registry_view.hpp"
#include "base/result.hpp"

namespace mokrel {

// Decodes the `args` member: an object with the record's snake_case keys, or an array of
// its members in order. Errors are the JSON reader's texts.
Result<LaunchArgs> decode_launch_args(const host::Json& j);

std::vector<std::string> game_arguments(const LaunchArgs& a);
std::string game_argument_text(const LaunchArgs& a);
std::vector<std::string> hlae_arguments(const LaunchArgs& a, const std::string& hook_dll);

using platform::windows_command_line;

// `<game>/csgo/console.log`: three folders up from cs2.exe; none when there are fewer.
std::optional<std::string> console_log_path(const std::string& cs2_exe);

struct LaunchDeps {
  const platform::RegistryView* registry = nullptr;
  DiagEnv diag;  // the log, the process list and the clocks of the launch and its threads
  // Starts HLAE (`hlae_path`) with its argument list, without a console window.
  std::function<Result<platform::Child>(const std::string& hlae_path,
                                        const std::vector<std::string>& args)>
      spawn_hlae;
  std::function<std::chrono::system_clock::time_point()> wall_clock;
  // Whether an extra hook library may be handed to HLAE; the live check accepts only our own
  // memory reader (is_own_reader_library).
  std::function<bool(const std::string& dll)> hook_allowed;
};
LaunchDeps live_launch_deps();

// Our memory reader as installed beside this program: <program folder>/../lib/libplovik.so
// (plovik.dll on Windows).
std::optional<std::filesystem::path> own_reader_library();

// True when `dll` is an absolute path naming the same file as `own` (symbolic links resolved).
bool is_own_reader_library(const std::string& dll, const std::optional<std::filesystem::path>& own);

Status launch_hlae(const LaunchArgs& args, const LaunchDeps& deps);

}  // namespace mokrel

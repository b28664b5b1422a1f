// The launch environment line: HLAE and game versions, Steam launch options, running
// overlay or injector programs, proxy libraries beside the game, extra hook libraries and
// whether the game already ran. Never fails: what is not found is a placeholder.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diag/launch_records.hpp"
#include "platform/proc_snapshot.hpp"
#include "platform/registry_view.hpp"

namespace mokrel {

std::string join_or_none(const std::vector<std::string>& items);

// Field values from file texts; none when the text does not have them.
std::optional<std::string> hlae_version_in(std::string_view changelog);
std::optional<std::string> patch_version_in(std::string_view steam_inf);
std::optional<std::string> launch_options_in(std::string_view localconfig);

// The launch options of the most recently written localconfig.vdf under the Steam folder
// that can be read.
std::optional<std::string> steam_launch_options(const platform::RegistryView& reg);

std::string injectors_running(const std::vector<platform::ProcessEntry>& processes);
std::string proxy_dlls_beside(const std::string& cs2_exe);
std::string extra_hook_names(const std::vector<std::string>& dlls);
// Every pid of a process named cs2.exe (ASCII letter case ignored).
std::set<uint32_t> game_pids(const std::vector<platform::ProcessEntry>& processes);
std::string already_running(const std::set<uint32_t>& pids);

std::string env_report(const LaunchArgs& args, const std::vector<platform::ProcessEntry>& processes,
                       const platform::RegistryView& reg);

}  // namespace mokrel

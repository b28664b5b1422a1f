// The application's own data as the statistics use it: the active match (from the
// settings file) with its two teams, and the players known by SteamID (from the database).
// Both files belong to the application; we only read them.
#pragma once

#include <filesystem>
#include <optional>

#include "stats/stats_recorder.hpp"

namespace tavrel {

// nullopt when the database cannot be read. Without an active match (or when it is gone)
// the directory has players but no teams.
std::optional<StatsDirectory> read_stats_directory(const std::filesystem::path& db_path,
                                                   const std::filesystem::path& settings_path);

}  // namespace tavrel

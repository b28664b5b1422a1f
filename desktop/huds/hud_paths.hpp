// Where installed HUDs live: `huds/<slug>` in the data folder, named by a checked slug.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace mokrel {

inline constexpr size_t kMaxSlugBytes = 64;
inline constexpr std::string_view kHudTmpFolder = "_tmp";

// 1..64 bytes of [a-z0-9_-]. The length is checked before the characters.
Status validate_slug(std::string_view slug);

// Slugs that name the program's own folders or pages and cannot be installed.
bool is_reserved_slug(std::string_view slug);

// The HUD root (created with its parents on every call). Errors: "no data dir",
// "create huds dir: {0}".
Result<std::filesystem::path> huds_dir();

// The folder of an installed HUD: slug check, HUD root, then the folder must exist
// ("hud not installed").
Result<std::filesystem::path> hud_dir(std::string_view slug);

}  // namespace mokrel

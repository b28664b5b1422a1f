// Reading one of the feature files' JSON files: our own settings and state, a HUD's colours.
#pragma once

#include <filesystem>
#include <optional>

#include "base/json.hpp"

namespace tavrel {

// The file's JSON; none when it cannot be read or is not JSON.
std::optional<mokrel::Json> read_json_file(const std::filesystem::path& p);

}  // namespace tavrel

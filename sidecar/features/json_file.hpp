// Reading one of the feature files' JSON files: our own settings and state, a HUD's colours.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/json.hpp"

namespace tavrel {

// Our settings and state files stay far below this; a larger one is not ours.
inline constexpr uint64_t kJsonFileCap = uint64_t{16} << 20;

// The file's JSON; none when it is missing, is no regular file (a folder, a FIFO, a device),
// is over the cap or is not JSON. Nothing here waits on a FIFO or reads a device.
std::optional<mokrel::Json> read_json_file(const std::filesystem::path& p);

}  // namespace tavrel

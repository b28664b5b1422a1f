// The program's own data folder: `mokrel` in the roaming application-data folder, with
// `huds`, `logs`, `mirv`, `avatars` and `logos` sub-folders created on first use.
#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace mokrel {

// The data folder's path; never creates it. Error: "no app data dir".
Result<std::filesystem::path> data_dir();

// The logs folder, created with its parents. Errors: "no data dir", "create logs dir: {0}".
Result<std::filesystem::path> logs_dir();

}  // namespace mokrel

// Folders that hold the operator's credentials are created readable by the user only.
#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace host::plugins {

// Creates `dir` (and missing parents) when it does not exist. The folder itself is created
// with mode 0700; parents get the usual mode. An existing folder is left as it is.
mokrel::Status ensure_private_dir(const std::filesystem::path& dir);

}  // namespace host::plugins

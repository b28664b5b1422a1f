// Keeping a stored file that cannot be read out of the way of the next write, without losing
// an earlier one kept the same way.
#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace mokrel::platform {

// A stored file that could not be read and was renamed out of the way: where it was and the
// name it has now.
struct KeptAside {
  std::filesystem::path file;
  std::filesystem::path aside;
};

// Renames `file` to "<file>.broken", or "<file>.broken-2", "-3"… when that name is taken, and
// returns the name it now has. The error is the rename's, with the file.
Result<std::filesystem::path> set_aside(const std::filesystem::path& file);

}  // namespace mokrel::platform

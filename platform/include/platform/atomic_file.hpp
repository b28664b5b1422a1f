// Replacing a file so that a reader, or a crash, sees the old content or the new, never a
// torn one: a temporary file in the same folder, written, synced, then renamed over it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace mokrel::platform {

// The error is the system's text of the failing step; the temporary file never remains.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                         mode_t mode = 0644);

}  // namespace mokrel::platform

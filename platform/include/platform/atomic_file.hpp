// Replacing a file so that a reader, or a crash, sees the old content or the new, never a
// torn one: a temporary file in the same folder, written, synced, then renamed over it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.hpp"

namespace mokrel::platform {

// Writes all of `bytes` to `fd`, going on after short writes and interruptions.
// Returns 0, or the errno of the failing write.
int write_all(int fd, std::string_view bytes);
inline int write_all(int fd, std::span<const uint8_t> bytes) {
  return write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The error is the system's text of the failing step, coded as write_error codes it; the
// temporary file never remains.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                         mode_t mode = 0644);

// The error of a write of `file` that failed with `sys_errno`, as the system's text: a disk
// with no room left (ENOSPC, EDQUOT) carries disk.full, a place that cannot be written (EROFS,
// EACCES, EPERM) disk.not_writable, each with the file; any other failure no code.
Error write_error(int sys_errno, const std::filesystem::path& file);

}  // namespace mokrel::platform

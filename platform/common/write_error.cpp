/*
 * Sorts an errno into disk full, not writable or uncoded; only the coded errors carry the file's
 * path.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "base/error_codes.hpp"
#include "platform/atomic_file.hpp"
#include "platform/path_utf8.hpp"

namespace mokrel::platform {

Error write_error(int sys_errno, const std::filesystem::path& file) {
  // Copied at once, since a later strerror call may overwrite its buffer.
  std::string text = std::strerror(sys_errno);
  const char* code = nullptr;
  switch (sys_errno) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      code = codes::kDiskFull;
      break;
    case EROFS:
    case EACCES:
    case EPERM:
      code = codes::kDiskNotWritable;
      break;
    default:
      return err(std::move(text));
  }
  return err(code, std::move(text), {{"file", path_to_utf8(file)}});
}

}  // namespace mokrel::platform

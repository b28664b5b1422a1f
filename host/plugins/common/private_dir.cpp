/*
 * Creates the missing parents first, because mkdir makes a single level, then the folder itself
 * with its mode given at creation, so there is no moment when it has wider access.
 */
#include "plugins/common/private_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace host::plugins {

mokrel::Status ensure_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return mokrel::err("create " + dir.parent_path().string() + ": " + ec.message());
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return mokrel::err("create " + dir.string() + ": " + std::strerror(errno));
  return {};
}

}  // namespace host::plugins

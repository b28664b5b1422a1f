/*
 * Creates the target's parent folder if needed, then hands the bytes to the platform's atomic
 * writer with mode 0600; a failure of either step comes back as an error naming the path.
 */
#include "atomic_file.hpp"

#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace tavrel {

namespace fs = std::filesystem;

mokrel::Status write_file_atomic(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return mokrel::err("create folder " + path.parent_path().string() + ": " + ec.message());
  if (auto s = mokrel::platform::write_file_atomic(path, bytes, 0600); !s)
    return mokrel::err("write " + path.string() + ": " + s.error());
  return {};
}

}  // namespace tavrel

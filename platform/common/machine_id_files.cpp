/*
 * Tries the candidates in order and stops at the first that can be read; an empty file counts and
 * yields an empty string.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/machine_id.hpp"

namespace mokrel::platform {

Result<std::string> machine_guid_from(const std::vector<std::filesystem::path>& candidates) {
  std::string last = "No such file or directory";
  for (const auto& p : candidates) {
    // Cleared so that an errno left by an earlier call is not reported as this open's failure.
    errno = 0;
    std::ifstream in(p, std::ios::binary);
    if (!in) {
      last = std::strerror(errno != 0 ? errno : ENOENT);
      continue;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
      last = std::strerror(errno != 0 ? errno : EIO);
      continue;
    }
    return ss.str();
  }
  return err(last);
}

}  // namespace mokrel::platform

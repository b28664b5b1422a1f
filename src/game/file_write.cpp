#include "game/file_write.hpp"

#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mokrel {
namespace {

Error sys_error(int e) { return err(std::strerror(e)); }

Status write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sys_error(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

Status write_file_in_place(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return sys_error(errno);
  Status s = write_all(fd, bytes);
  if (::close(fd) != 0 && s) return sys_error(errno);
  return s;
}

Status write_file_replacing(const std::string& path, std::string_view bytes) {
  return platform::write_file_atomic(path, bytes);
}

}  // namespace mokrel

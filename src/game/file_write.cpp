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

}  // namespace

Status write_file_in_place(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return sys_error(errno);
  Status s;
  if (int e = platform::write_all(fd, bytes)) s = sys_error(e);
  if (::close(fd) != 0 && s) return sys_error(errno);
  return s;
}

Status write_file_replacing(const std::string& path, std::string_view bytes) {
  return platform::write_file_atomic(path, bytes);
}

}  // namespace mokrel

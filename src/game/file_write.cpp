#include "game/file_write.hpp"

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
  std::string dir = ".";
  std::string name = path;
  if (auto slash = path.rfind('/'); slash != std::string::npos) {
    dir = path.substr(0, slash == 0 ? 1 : slash);
    name = path.substr(slash + 1);
  }
  std::string tmp = (dir == "/" ? "" : dir) + "/." + name + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return sys_error(errno);
  auto fail = [&](int e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return sys_error(e);
  };
  ::fchmod(fd, 0644);
  if (Status s = write_all(fd, bytes); !s) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return s;
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return sys_error(e);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return sys_error(e);
  }
  return {};
}

}  // namespace mokrel

/*
 * Replaces a file so that a reader sees either the old contents or the complete new ones. The
 * bytes go to a temporary file in the target's own folder, are synced, and only then renamed over
 * the target. A failure up to the rename removes the temporary file and leaves the target as it
 * was.
 */
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/crash_point.hpp"

namespace mokrel::platform {

int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const std::string name = target.filename().string();
  std::string tmp = (dir / ("." + name + ".tmp-XXXXXX")).string();
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return write_error(errno, target);
  crash_point(name, "temp-made");
  auto fail = [&](int e) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return write_error(e, target);
  };
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (int e = write_all(fd, bytes)) return fail(e);
  if (::fsync(fd) != 0) return fail(errno);
  int closed = ::close(fd);
  // Marks the descriptor as gone, so fail() does not close it again.
  fd = -1;
  if (closed != 0) return fail(errno);
  crash_point(name, "temp-written");
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
  crash_point(name, "renamed");
  // The new name is stored in the folder, so that is synced too. The target is already replaced,
  // so a failure here is not reported.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace mokrel::platform

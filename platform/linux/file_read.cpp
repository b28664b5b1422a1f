/*
 * Reads a file's size and modification time, and a file's bytes from a given offset to its end.
 * Both functions follow symbolic links and turn a failed call into an error holding the system's
 * text.
 */
#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mokrel::platform {

Result<FileStat> stat_file(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return err(std::strerror(errno));
  auto mtime = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return FileStat{static_cast<uint64_t>(st.st_size), to_file_time(mtime)};
}

Result<std::string> read_file_from(const std::filesystem::path& p, uint64_t offset) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(std::strerror(errno));
  auto fail = [&] {
    // Saved first, because close may change errno.
    int e = errno;
    ::close(fd);
    return err(std::strerror(e));
  };
  // An offset past the end is no error: the seek succeeds, the first read returns 0 and the result
  // is an empty string.
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return fail();
  std::string bytes;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail();
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace mokrel::platform

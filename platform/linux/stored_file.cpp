#include "platform/stored_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mokrel::platform {

Result<StoredFile> read_stored_file(const std::filesystem::path& p, uint64_t cap) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return StoredFile{true, {}};
    return err(std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return err("not a regular file");
  const std::string too_large = "larger than " + std::to_string(cap) + " bytes";
  if (static_cast<uint64_t>(st.st_size) > cap) return err(too_large);
  StoredFile out;
  out.bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[16384];
  // A file that grows while it is read is held to the cap all the same.
  while (out.bytes.size() <= cap) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(std::strerror(errno));
    if (n == 0) return out;
    out.bytes.append(buf, static_cast<size_t>(n));
  }
  return err(too_large);
}

}  // namespace mokrel::platform

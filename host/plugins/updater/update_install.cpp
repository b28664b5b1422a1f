#include "plugins/updater/update_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::plugins {

mokrel::Result<VerifiedPackage> verify_package(const MinisignKey& key, const std::string& signature_file,
                                               std::string bytes) {
  if (auto st = minisign_verify(key, signature_file, bytes); !st)
    return mokrel::err("update signature check failed: " + st.error());
  return VerifiedPackage(std::move(bytes));
}

mokrel::Status install_package(const std::filesystem::path& target, const VerifiedPackage& package) {
  const auto dir = target.parent_path();
  const auto tmp = dir / ("." + target.filename().string() + ".update-" + std::to_string(::getpid()));
  auto fail = [&](const char* step, int e) {
    ::unlink(tmp.c_str());
    return mokrel::err(std::string("install update: ") + step + " " + tmp.string() + ": " + std::strerror(e));
  };
  struct stat st {};
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail("create", errno);
  const std::string& b = package.bytes();
  size_t off = 0;
  while (off < b.size()) {
    ssize_t w = ::write(fd, b.data() + off, b.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      int e = errno;
      ::close(fd);
      return fail("write", e);
    }
    off += static_cast<size_t>(w);
  }
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return fail("flush", e);
  }
  ::close(fd);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail("replace", errno);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace host::plugins

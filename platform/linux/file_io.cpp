/*
 * Wraps POSIX file calls in Result and Status values and maps whole files read-only into memory.
 * The functions that return a descriptor leave closing it to the caller, while a MappedFile owns
 * its mapping and unmaps it when destroyed. Syncing and replacing are separate steps: for a
 * replacement that survives a power loss, sync and close the temporary file, call replace_file,
 * then sync the folder.
 */
#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/atomic_file.hpp"

namespace mokrel::platform {

namespace {

Error errno_error(int e) { return err(std::strerror(e)); }

}  // namespace

Result<int> open_read(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  return fd;
}

Result<int> open_write(const std::filesystem::path& p, WriteMode mode, bool follow_links) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == WriteMode::Append ? O_APPEND : O_TRUNC);
  // O_NOFOLLOW refuses a link in the last path component only; links among the parent folders are
  // still followed.
  if (!follow_links) flags |= O_NOFOLLOW;
  int fd = ::open(p.c_str(), flags, 0644);
  if (fd < 0) return write_error(errno, p);
  return fd;
}

Result<TempFile> create_temp_file(const std::filesystem::path& dir, std::string_view prefix) {
  std::string tmpl = (dir / (std::string(prefix) + "XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  ::fchmod(fd, 0644);
  return TempFile{std::filesystem::path(tmpl), fd};
}

int sync_fd(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int close_fd(int fd) { return ::close(fd) == 0 ? 0 : errno; }

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_error(errno);
  return {};
}

void sync_folder(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// syncfs flushes the whole filesystem that holds the folder, so the files there need not be named
// one by one.
Status sync_files(const std::filesystem::path& folder, const std::vector<std::filesystem::path>&) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  int rc = ::syncfs(fd);
  // Saved before close, which may change errno.
  int e = errno;
  ::close(fd);
  if (rc != 0) return errno_error(e);
  return {};
}

struct MappedFile::Impl {
  void* addr = nullptr;
  size_t len = 0;
  ~Impl() {
    if (addr != nullptr) ::munmap(addr, len);
  }
};

MappedFile::MappedFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MappedFile::MappedFile(MappedFile&&) noexcept = default;
MappedFile& MappedFile::operator=(MappedFile&&) noexcept = default;
MappedFile::~MappedFile() = default;

std::span<const uint8_t> MappedFile::bytes() const {
  return {static_cast<const uint8_t*>(impl_->addr), impl_->len};
}

void MappedFile::release(size_t offset, size_t length) const {
  if (impl_->addr == nullptr || offset >= impl_->len) return;
  length = std::min(length, impl_->len - offset);
  // Whole pages inside the range only: a page shared with bytes outside it stays.
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds the start up and the end down to page bounds. With 4096-byte pages, offset 100 and
  // length 10000 give from 4096 and to 8192, so one page is dropped. Dropped pages are read from
  // the file again on the next access, so bytes() stays usable.
  size_t from = (offset + page - 1) / page * page, to = (offset + length) / page * page;
  if (to > from) ::madvise(static_cast<char*>(impl_->addr) + from, to - from, MADV_DONTNEED);
}

Result<MappedFile> MappedFile::open_descriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno_error(errno);
  if (!S_ISREG(st.st_mode)) return err("not a regular file");
  auto impl = std::make_unique<Impl>();
  impl->len = static_cast<size_t>(st.st_size);
  // mmap rejects a length of zero, so an empty file keeps a null addr and bytes() gives an empty
  // span.
  if (impl->len > 0) {
    void* addr = ::mmap(nullptr, impl->len, PROT_READ, MAP_PRIVATE, fd, 0);
    if (addr == MAP_FAILED) return errno_error(errno);
    impl->addr = addr;
  }
  return MappedFile(std::move(impl));
}

Result<MappedFile> MappedFile::open(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  // The mapping outlives the descriptor, which can therefore be closed whether or not this
  // succeeded.
  auto mapped = open_descriptor(fd);
  ::close(fd);
  return mapped;
}

}  // namespace mokrel::platform

/*
 * Opens, creates, flushes, renames and maps files through Win32 handles while giving callers C
 * descriptors and error texts. The opening functions build a handle with the sharing mode below
 * and pass it to to_fd, which takes it over. Read-only mapping has two entries, by path and by
 * descriptor, that meet in map_handle; the resulting object keeps just the view, since neither the
 * file handle nor the mapping handle has to stay open for it.
 */
#include "platform/file_io.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "platform/win32/wide.hpp"

namespace mokrel::platform {

namespace {

// Shared like a POSIX file: others may read, write, rename or delete it while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Takes ownership of h: on success closing the descriptor closes it, on failure it is closed here.
// _O_BINARY stops the C runtime from changing line ends.
Result<int> to_fd(HANDLE h, int flags) {
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    int e = errno;
    ::CloseHandle(h);
    return err(std::strerror(e));
  }
  return fd;
}

// Works only on a handle opened with FILE_FLAG_OPEN_REPARSE_POINT; otherwise the attributes are
// those of the link's target. Junctions count as well as symbolic links.
bool is_link(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(h, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

Result<int> open_read(const std::filesystem::path& p) {
  HANDLE h = ::CreateFileW(p.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return err(win32::last_error_text());
  return to_fd(h, _O_RDONLY);
}

Result<int> open_write(const std::filesystem::path& p, WriteMode mode, bool follow_links) {
  // Opened without truncating first, so that a link refused below is left as it was.
  DWORD access = FILE_READ_ATTRIBUTES |
                 (mode == WriteMode::Append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE);
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = ::CreateFileW(p.c_str(), access, kShareAll, nullptr, OPEN_ALWAYS, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return err(win32::last_error_text());
  if (!follow_links && is_link(h)) {
    ::CloseHandle(h);
    return err("is a symbolic link");
  }
  // OPEN_ALWAYS keeps old content, so Truncate cuts the file here; the pointer of a new handle is
  // at 0, which makes that the new end.
  if (mode == WriteMode::Truncate && !::SetEndOfFile(h)) {
    std::string text = win32::last_error_text();
    ::CloseHandle(h);
    return err(text);
  }
  return to_fd(h, mode == WriteMode::Append ? _O_WRONLY | _O_APPEND : _O_WRONLY);
}

Result<TempFile> create_temp_file(const std::filesystem::path& dir, std::string_view prefix) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::wstring wide_prefix = win32::to_wide(prefix);
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::wstring name = wide_prefix;
    // sizeof counts the closing zero, so 37 - 1 leaves 36 characters to draw from.
    for (int i = 0; i < 8; ++i) name += static_cast<wchar_t>(kChars[rd() % (sizeof kChars - 1)]);
    std::filesystem::path p = dir / name;
    HANDLE h = ::CreateFileW(p.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // CREATE_NEW makes the check and the creation one step, so a taken name shows as this error
      // and another is drawn.
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return err(win32::last_error_text());
    }
    auto fd = to_fd(h, _O_WRONLY);
    if (!fd) return std::move(fd).take_error();
    return TempFile{std::move(p), *fd};
  }
  return err("no free temporary name");
}

int sync_fd(int fd) { return ::_commit(fd) == 0 ? 0 : errno; }

int close_fd(int fd) { return ::_close(fd) == 0 ? 0 : errno; }

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return err(win32::last_error_text());
  return {};
}

// A folder cannot be flushed on its own on Windows; its file system journals the new names.
void sync_folder(const std::filesystem::path&) {}

Status sync_files(const std::filesystem::path&, const std::vector<std::filesystem::path>& files) {
  for (const auto& f : files) {
    // FlushFileBuffers needs a handle with write access, though nothing is written.
    HANDLE h = ::CreateFileW(f.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return err(win32::last_error_text());
    bool ok = ::FlushFileBuffers(h);
    std::string text = ok ? std::string() : win32::last_error_text();
    ::CloseHandle(h);
    if (!ok) return err(text);
  }
  return {};
}

struct MappedFile::Impl {
  const void* view = nullptr;
  size_t len = 0;
  ~Impl() {
    if (view != nullptr) ::UnmapViewOfFile(view);
  }
};

MappedFile::MappedFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MappedFile::MappedFile(MappedFile&&) noexcept = default;
MappedFile& MappedFile::operator=(MappedFile&&) noexcept = default;
MappedFile::~MappedFile() = default;

// impl_ is empty after a move, so call this only on the object moved to. The span is valid as long
// as the mapping lives.
std::span<const uint8_t> MappedFile::bytes() const {
  return {static_cast<const uint8_t*>(impl_->view), impl_->len};
}

void MappedFile::release(size_t offset, size_t length) const {
  if (impl_->view == nullptr || offset >= impl_->len) return;
  // Subtracting cannot wrap, as offset is below len here, while offset + length could without this
  // cap.
  length = std::min(length, impl_->len - offset);
  SYSTEM_INFO si{};
  ::GetSystemInfo(&si);
  const size_t page = si.dwPageSize;
  // Rounds inward, so that pages shared with bytes outside the range stay: with 4096-byte pages,
  // offset 100 and length 10000 give 4096 to 8192, one page.
  size_t from = (offset + page - 1) / page * page, to = (offset + length) / page * page;
  // Unlocking pages that were never locked takes them out of the working set.
  if (to > from)
    ::VirtualUnlock(const_cast<char*>(static_cast<const char*>(impl_->view)) + from, to - from);
}

namespace {

// Maps the file open as `h`, which stays the caller's.
Result<std::unique_ptr<MappedFile::Impl>> map_handle(HANDLE h) {
  auto impl = std::make_unique<MappedFile::Impl>();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return err(win32::last_error_text());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return err("not a regular file");
  uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  impl->len = static_cast<size_t>(size);
  // Windows refuses to map an empty file, so it keeps a null view and length 0, and bytes() is an
  // empty span.
  if (size > 0) {
    HANDLE m = ::CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (m == nullptr) return err(win32::last_error_text());
    impl->view = ::MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
    // Taken before CloseHandle can change the last error; the view itself holds the mapping open.
    std::string text = impl->view == nullptr ? win32::last_error_text() : std::string();
    ::CloseHandle(m);
    if (impl->view == nullptr) return err(text);
  }
  return impl;
}

}  // namespace

// fd still owns the handle, so it is not closed here and the caller still closes fd.
Result<MappedFile> MappedFile::open_descriptor(int fd) {
  auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return err(std::strerror(EBADF));
  auto impl = map_handle(h);
  if (!impl) return std::move(impl).take_error();
  return MappedFile(std::move(*impl));
}

Result<MappedFile> MappedFile::open(const std::filesystem::path& p) {
  // Backup semantics let a folder open too, so that it is refused with the same text as on Linux.
  HANDLE h = ::CreateFileW(p.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return err(win32::last_error_text());
  auto impl = map_handle(h);
  ::CloseHandle(h);
  if (!impl) return std::move(impl).take_error();
  return MappedFile(std::move(*impl));
}

}  // namespace mokrel::platform

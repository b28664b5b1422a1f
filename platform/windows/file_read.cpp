/*
 * Reads a file's size and last write time, and its bytes from an offset to the end, while other
 * programs may still be writing it.
 */
#include "platform/file_read.hpp"

#include <windows.h>

#include "platform/win32/wide.hpp"

namespace mokrel::platform {

Result<FileStat> stat_file(const std::filesystem::path& p) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!::GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &a))
    return err(win32::last_error_text());
  FileStat s;
  s.size = (uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
  // A FILETIME split in two halves: 100-nanosecond ticks since 1601, in UTC.
  s.write_time =
      (uint64_t(a.ftLastWriteTime.dwHighDateTime) << 32) | a.ftLastWriteTime.dwLowDateTime;
  return s;
}

Result<std::string> read_file_from(const std::filesystem::path& p, uint64_t offset) {
  HANDLE h =
      ::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return err(win32::last_error_text());
  auto fail = [&] {
    std::string text = win32::last_error_text();
    ::CloseHandle(h);
    return err(text);
  };
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  // A position past the end is accepted, and the first read then returns no bytes, so the result
  // is empty, not an error.
  if (!::SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) return fail();
  std::string bytes;
  char buf[16384];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) return fail();
    if (n == 0) break;
    bytes.append(buf, n);
  }
  ::CloseHandle(h);
  return bytes;
}

}  // namespace mokrel::platform

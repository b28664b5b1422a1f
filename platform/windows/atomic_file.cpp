/*
 * Replaces a file by writing the bytes to a new file in the same folder, flushing it, and only
 * then renaming it over the target. Up to the rename the old target is untouched, and a failure
 * removes the temporary file. A separate helper pushes bytes through a C descriptor and returns 0
 * or an errno value.
 */
#include "platform/atomic_file.hpp"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/crash_point.hpp"
#include "platform/path_utf8.hpp"
#include "platform/win32/wide.hpp"

namespace mokrel::platform {

int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // _write returns an int, so a call is capped at 1 GiB; partial writes are picked up by the
    // next pass.
    unsigned chunk = left > (1u << 30) ? (1u << 30) : static_cast<unsigned>(left);
    int n = ::_write(fd, p, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// Windows has no file modes of this kind; `mode` is left to the folder's access rules.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::wstring tmp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && h == INVALID_HANDLE_VALUE; ++attempt) {
    tmp = (dir / (L"." + target.filename().wstring() + L".tmp-" +
                  std::to_wstring(::GetCurrentProcessId()) + L"-" +
                  std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(attempt)))
              .wstring();
    h = ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    // Only a name clash is retried, with the attempt number changing the name.
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return err(win32::last_error_text());
  const std::string name = path_to_utf8(target.filename());
  crash_point(name, "temp-made");
  auto fail = [&] {
    // Read first, since the calls below can overwrite the thread's last error.
    std::string text = win32::last_error_text();
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    ::DeleteFileW(tmp.c_str());
    return err(text);
  };
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left), wrote = 0;
    if (!::WriteFile(h, p, chunk, &wrote, nullptr)) return fail();
    p += wrote;
    left -= wrote;
  }
  if (!::FlushFileBuffers(h)) return fail();
  ::CloseHandle(h);
  // Tells fail() that the handle is already closed if the rename fails.
  h = INVALID_HANDLE_VALUE;
  crash_point(name, "temp-written");
  if (!::MoveFileExW(tmp.c_str(), target.wstring().c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail();
  crash_point(name, "renamed");
  return {};
}

}  // namespace mokrel::platform

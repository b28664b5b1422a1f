/*
 * Reads a whole file into memory up to a byte cap. A missing file is a normal result, marked by
 * the first member of StoredFile; folders, devices and oversized files are errors.
 */
#include "platform/stored_file.hpp"

#include <windows.h>

#include "platform/win32/wide.hpp"

namespace mokrel::platform {

Result<StoredFile> read_stored_file(const std::filesystem::path& p, uint64_t cap) {
  HANDLE h =
      ::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Kept because GetFileAttributesW below may overwrite it.
    DWORD e = ::GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return StoredFile{true, {}};
    // A folder cannot be opened this way (it needs backup semantics).
    DWORD attrs = ::GetFileAttributesW(p.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
      return err("not a regular file");
    ::SetLastError(e);
    return err(win32::last_error_text());
  }
  struct Closer {
    HANDLE h;
    ~Closer() { ::CloseHandle(h); }
  } closer{h};
  // Pipes and devices such as the console can be opened by path too, but have no fixed size to
  // check.
  if (::GetFileType(h) != FILE_TYPE_DISK) return err("not a regular file");
  const std::string too_large = "larger than " + std::to_string(cap) + " bytes";
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(h, &size)) return err(win32::last_error_text());
  if (static_cast<uint64_t>(size.QuadPart) > cap) return err(too_large);
  StoredFile out;
  char buf[16384];
  // The file may grow after the size check, so the cap is applied again here. With a cap of 10, a
  // file of 10 bytes passes and the next read returns 0; an eleventh byte ends the loop with the
  // error.
  while (out.bytes.size() <= cap) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) return err(win32::last_error_text());
    if (n == 0) return out;
    out.bytes.append(buf, n);
  }
  return err(too_large);
}

}  // namespace mokrel::platform

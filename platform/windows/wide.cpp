/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into messages. Each
 * conversion asks the system for the length first, then fills a string of that size.
 */
#include "platform/win32/wide.hpp"

#include <windows.h>

namespace mokrel::platform::win32 {

// Without MB_ERR_INVALID_CHARS the system puts U+FFFD in place of every invalid sequence.
std::wstring to_wide(std::string_view s) {
  // The system call treats a length of 0 as an error, so empty text is answered here.
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// An unpaired surrogate (legal in Windows names) becomes U+FFFD.
std::string from_wide(std::wstring_view s) {
  if (s.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

std::string error_text(uint32_t code) {
  wchar_t* buf = nullptr;
  // The system allocates the buffer, which LocalFree must release. Inserts such as %1 stay as they
  // are, since no arguments are passed.
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out;
  if (n > 0 && buf != nullptr) out = from_wide(std::wstring_view(buf, n));
  if (buf != nullptr) ::LocalFree(buf);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
    out.pop_back();
  // A code without a system message still gives some text, such as "error 123456".
  if (out.empty()) out = "error " + std::to_string(code);
  return out;
}

// Call this right after the failed call, before another one changes the last error.
std::string last_error_text() { return error_text(::GetLastError()); }

}  // namespace mokrel::platform::win32

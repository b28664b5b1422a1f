// UTF-8 <-> UTF-16 at the Win32 seam: our code speaks UTF-8, the wide Win32 calls UTF-16.
// Invalid input never fails a conversion: it becomes U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mokrel::platform::win32 {

std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view utf16);
// The system's text for a Win32 error code (GetLastError), without the trailing line break.
std::string error_text(uint32_t code);
// The same for the calling thread's last error.
std::string last_error_text();

}  // namespace mokrel::platform::win32

/*
 * Finds the user's standard folders and the program's own location. The folder lookups share one
 * helper that gives no value on failure, while a failed program lookup gives an empty path.
 */
#include "platform/folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win32/wide.hpp"

namespace mokrel::platform {
namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR p = nullptr;
  HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &p);
  std::optional<std::filesystem::path> out;
  // Copied into a path before the shell's buffer is freed below.
  if (SUCCEEDED(hr) && p != nullptr && *p != L'\0') out = std::filesystem::path(p);
  ::CoTaskMemFree(p);
  return out;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data() {
  return known_folder(FOLDERID_RoamingAppData);
}
std::optional<std::filesystem::path> local_app_data() {
  return known_folder(FOLDERID_LocalAppData);
}
std::optional<std::filesystem::path> user_profile() { return known_folder(FOLDERID_Profile); }

std::filesystem::path executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A cut-off name fills the buffer and returns its full size, so only a smaller n is complete;
    // 260 characters grow to 520, then 1040.
    if (n < buf.size()) return std::filesystem::path(buf.substr(0, n));
    buf.resize(buf.size() * 2);
  }
}

const char* file_manager_program() { return "explorer"; }

std::filesystem::path executable_dir() { return executable_path().parent_path(); }

// The drive letters searched for programs installed at a drive's top level.
std::vector<std::filesystem::path> drive_roots() { return {L"C:\\", L"D:\\", L"E:\\"}; }

}  // namespace mokrel::platform

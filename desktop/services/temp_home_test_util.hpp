// Test helper: a fresh temporary HOME and roaming application-data folder for the life of the
// object, so tests never touch the real user folders. The folder's name is not ASCII, so every
// test that uses it also shows that such a data folder works.
//
// Here the roaming folder is $XDG_CONFIG_HOME. On Windows it is the known folder, moved through
// the user's "User Shell Folders" row in the registry and put back at the end; tests that use
// this helper must not run at the same time there (the Windows lane gives them one lock).
#pragma once

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/path_utf8.hpp"
#include "test_support.hpp"

#ifdef _WIN32
#include <windows.h>

#include <optional>

#include "platform/folders.hpp"
#include "platform/win32/registry.hpp"
#include "platform/win32/wide.hpp"
#endif

namespace mokrel::testing {

class TempHome {
 public:
  TempHome() : dir_("mokrel-test-\xc3\xa9t\xc3\xa9-"), root_(dir_.path()) {
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "config");
#ifdef _WIN32
    saved_ = platform::roaming_app_data();
#else
    ::setenv("HOME", (root_ / "home").c_str(), 1);
#endif
    set_roaming(root_ / "config");
  }
  ~TempHome() {
#ifdef _WIN32
    if (saved_) write_roaming_row(platform::path_to_utf8(*saved_));
#endif
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data() const { return root_ / "config" / "mokrel"; }

  // The roaming application-data folder is now `p`.
  void set_roaming(const std::filesystem::path& p) {
#ifdef _WIN32
    write_roaming_row(platform::path_to_utf8(p));
#else
    ::setenv("XDG_CONFIG_HOME", p.c_str(), 1);
#endif
  }
  // There is no roaming application-data folder at all.
  void clear_roaming() {
#ifdef _WIN32
    write_roaming_row("");
#else
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
#endif
  }

 private:
#ifdef _WIN32
  static void write_roaming_row(const std::string& value) {
    (void)platform::win32::write_registry_string(
        platform::RegistryRoot::CurrentUser,
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", "AppData",
        value);
  }
  std::optional<std::filesystem::path> saved_;
#endif
  TempDir dir_;  // removed last, once the roaming folder is back
  std::filesystem::path root_;
};

// Win32 error codes the tests expect (winerror.h), spelled here so that both systems compile them.
namespace win32_error {
constexpr unsigned kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kDirectory = 267;
}

// The system's text for a failure: `posix` (an errno value) here, `windows` (a Win32 error
// code) on Windows.
inline std::string system_text(int posix, unsigned windows) {
#ifdef _WIN32
  (void)posix;
  return platform::win32::error_text(windows);
#else
  (void)windows;
  return std::strerror(posix);
#endif
}

}  // namespace mokrel::testing

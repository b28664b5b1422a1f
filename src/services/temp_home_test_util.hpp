// Test helper: a fresh temporary HOME and XDG_CONFIG_HOME for the life of the object, so
// tests never touch the real user folders.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace mokrel::testing {

class TempHome {
 public:
  TempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mokrel-test-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    root_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::path(tmpl);
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "config");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data() const { return root_ / "config" / "mokrel"; }

 private:
  std::filesystem::path root_;
};

}  // namespace mokrel::testing

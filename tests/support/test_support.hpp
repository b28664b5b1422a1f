// Helpers for tests of any program: a temporary folder removed at the end, small file
// writers, the shared fixtures (fixtures.hpp) and scoped environment variables.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "fixtures.hpp"

namespace mokrel::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, its name `prefix` (UTF-8) and a random
// part, made for the user only; removed with everything in it when the object goes, also
// when a test has taken the owner's rights to it away.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "mokrel-test-") {
#ifdef _WIN32
    std::random_device rd;
    for (int i = 0; i < 100 && path_.empty(); ++i) {
      std::string name =
          std::string(prefix) + std::to_string(::_getpid()) + "-" + std::to_string(rd());
      fs::path p = fs::temp_directory_path() / fs::path(std::u8string(name.begin(), name.end()));
      std::error_code ec;
      if (fs::create_directory(p, ec)) path_ = p;
    }
#else
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    char* p = ::mkdtemp(tmpl.data());
    path_ = p ? fs::path(p) : fs::path();
#endif
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  fs::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void make_dir(const fs::path& p) { fs::create_directories(p); }

// Sets (or with nullopt unsets) a variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }

 private:
  void set(const std::optional<std::string>& value) {
#ifdef _WIN32
    ::_putenv_s(name_.c_str(), value ? value->c_str() : "");  // "" removes it
#else
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
#endif
  }
  std::string name_;
  std::optional<std::string> old_;
};

// A temporary HOME with the XDG folders inside it, so nothing touches the real one.
class FakeHome {
 public:
  FakeHome()
      : home_("HOME", dir_.str()),
        config_("XDG_CONFIG_HOME", (dir_ / ".config").string()),
        data_("XDG_DATA_HOME", (dir_ / ".local/share").string()) {}
  const TempDir& dir() const { return dir_; }
  fs::path roaming() const { return dir_ / ".config"; }

 private:
  TempDir dir_;
  ScopedEnv home_, config_, data_;
};

}  // namespace mokrel::testing

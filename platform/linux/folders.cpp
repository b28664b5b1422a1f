/*
 * Finds the user's folders and the program's own location from environment variables and /proc.
 * Where neither a variable nor its fallback is usable, the result is empty rather than an error.
 * Nothing here checks that a returned folder exists.
 */
#include "platform/folders.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace mokrel::platform {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::filesystem::path p(v);
  // A relative path counts as unset, so xdg() goes on to its HOME fallback.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> xdg(const char* var, const char* fallback_under_home) {
  if (auto p = env_path(var)) return p;
  if (auto home = env_path("HOME")) return *home / fallback_under_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data() {
  return xdg("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> local_app_data() {
  return xdg("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> user_profile() { return env_path("HOME"); }

std::filesystem::path executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

const char* file_manager_program() { return "xdg-open"; }

std::filesystem::path executable_dir() { return executable_path().parent_path(); }

std::vector<std::filesystem::path> drive_roots() {
  std::vector<std::filesystem::path> out;
  const char* v = std::getenv("MOKREL_DRIVE_ROOTS");
  if (v == nullptr) return out;
  std::string s(v);
  size_t start = 0;
  // "/a::/b" yields "/a" and "/b": the empty piece has end equal to start and is skipped. After
  // the last piece start passes the size, which ends the loop.
  while (start <= s.size()) {
    size_t end = s.find(':', start);
    if (end == std::string::npos) end = s.size();
    if (end > start) out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace mokrel::platform

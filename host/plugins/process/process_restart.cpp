/*
 * Keeps the restart command and a request flag, and replaces the process from an exit handler when
 * the flag is set. set_restart_command must run before the exit, since it both stores the command
 * and installs the handler.
 */
#include "plugins/process/process_restart.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace host::plugins {
namespace {

std::mutex g_mu;
std::filesystem::path g_exe;
std::vector<std::string> g_argv;
std::atomic<bool> g_requested{false};

void at_exit() { exec_restart_if_requested(); }

}  // namespace

std::vector<std::string> read_cmdline(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  std::vector<std::string> out;
  size_t start = 0;
  // A NUL ends an argument, so the five bytes "a\0\0b\0" give "a", "" and "b"; start then reaches
  // 5 and no extra empty entry follows.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

void set_restart_command(std::filesystem::path executable, std::vector<std::string> argv) {
  static std::once_flag once;
  // Exit handlers run in reverse order, so one added after g_exe and g_argv were built runs before
  // they are destroyed.
  std::call_once(once, [] { std::atexit(at_exit); });
  std::lock_guard lock(g_mu);
  g_exe = std::move(executable);
  g_argv = std::move(argv);
}

void request_restart() { g_requested = true; }
bool restart_requested() { return g_requested; }

void exec_restart_if_requested() {
  // exchange clears the flag as it reads it, so after a failed early exec the exit handler does
  // not try again.
  if (!g_requested.exchange(false)) return;
  std::filesystem::path exe;
  std::vector<std::string> args;
  {
    std::lock_guard lock(g_mu);
    exe = g_exe;
    args = g_argv;
  }
  if (exe.empty()) return;
  if (args.empty()) args.push_back(exe.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A successful exec discards unwritten stdio buffers, so they are flushed first.
  std::fflush(nullptr);
  ::execv(exe.c_str(), argv.data());
  std::fprintf(stderr, "restart: exec %s: %s\n", exe.c_str(), std::strerror(errno));
}

}  // namespace host::plugins

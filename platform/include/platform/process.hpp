// Child processes started from an argument vector (never through a shell).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace mokrel::platform {

struct SpawnOptions {
  std::string program{};            // a path, or a bare name looked up on PATH
  std::vector<std::string> args{};  // without the program itself
  std::vector<std::pair<std::string, std::string>> env{};  // added to the inherited environment
  bool capture_output = false;                             // pipes for stdout and stderr
  bool die_with_parent = false;                            // the child gets SIGKILL when we end
  bool detach = false;                                     // not waited for; reaped automatically
  bool no_window = false;  // Windows: no console window (CREATE_NO_WINDOW)
};

struct ExitStatus {
  std::optional<int> code;    // exit code when it exited
  std::optional<int> signal;  // signal number when it was killed
};

// A started child. Moving transfers ownership; destroying it neither kills nor waits.
class Child {
 public:
  Child() = default;
  Child(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_(out_fd), err_(err_fd) {}
#ifdef _WIN32
  // On Windows the child is followed through its process handle, which the object owns.
  Child(pid_t pid, void* process, int out_fd, int err_fd)
      : pid_(pid), out_(out_fd), err_(err_fd), process_(process) {}
#endif
  Child(Child&& o) noexcept { *this = std::move(o); }
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // Read ends of the captured output, or -1. The caller may take them over.
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  int release_stdout() {
    int f = out_;
    out_ = -1;
    return f;
  }
  int release_stderr() {
    int f = err_;
    err_ = -1;
    return f;
  }

  Status kill();              // SIGKILL (TerminateProcess on Windows), then reap
  Result<ExitStatus> wait();  // blocks until the child ends
  std::optional<ExitStatus> try_wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
#ifdef _WIN32
  void* process_ = nullptr;
#endif
};

Result<Child> spawn(const SpawnOptions& opts);

struct CapturedRun {
  std::string out;
  std::string err;
  ExitStatus status;
};

// Starts the program with both outputs captured, reads them until it ends and waits for it.
// Fails with the start error, or with "timed out after N ms" once `limit` has passed (the
// program is then killed).
Result<CapturedRun> run_captured(SpawnOptions opts, std::chrono::milliseconds limit);

// True when a program of that name is found on PATH (or the path is executable).
std::optional<std::filesystem::path> find_program(const std::string& name);

}  // namespace mokrel::platform

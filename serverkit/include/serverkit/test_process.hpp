// Test helper: a server program started for one test, read until it prints "ready", then
// drained so it never blocks on a full pipe, and killed at the end.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/process.hpp"

namespace serverkit::testing {

class ServerProcess {
 public:
  explicit ServerProcess(mokrel::platform::SpawnOptions o) {
    o.capture_output = true;
    o.die_with_parent = true;
    auto child = mokrel::platform::spawn(o);
    if (!child) return;
    child_ = std::move(*child);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && !ready()) {
      pollfd p{child_.stdout_fd(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      ssize_t n = ::read(child_.stdout_fd(), buf, sizeof buf);
      if (n <= 0) break;
      output_.append(buf, static_cast<std::size_t>(n));
    }
    int fd = child_.stdout_fd();
    drain_ = std::thread([fd] {
      char buf[4096];
      while (::read(fd, buf, sizeof buf) > 0) {
      }
    });
  }
  ~ServerProcess() {
    if (child_.pid() > 0) (void)child_.kill();
    if (drain_.joinable()) drain_.join();
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool ready() const { return output_.find("ready\n") != std::string::npos; }
  // What it printed up to "ready".
  const std::string& output() const { return output_; }
  pid_t pid() const { return child_.pid(); }
  // How it ended, once it has (it is reaped then); none while it runs.
  std::optional<mokrel::platform::ExitStatus> ended() { return child_.try_wait(); }

 private:
  mokrel::platform::Child child_;
  std::thread drain_;
  std::string output_;
};

}  // namespace serverkit::testing

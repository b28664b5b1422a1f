// The sidecar child: started by the main process on the configured port, its output drained to
// ours, watched and started again with a back-off when it ends on its own, asked to stop at
// exit (and killed only when it does not).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "base/result.hpp"

namespace mokrel {

struct SidecarPaths {
  std::filesystem::path db;        // mokrel.db in the per-application data folder
  std::filesystem::path settings;  // settings.json beside it
  std::filesystem::path media;     // the data folder
};

// The environment handed to the sidecar, in order: the three paths, the token the game sends
// with its state posts (the sidecar refuses posts without it), then the HTTP port.
std::vector<std::pair<std::string, std::string>> sidecar_env(const SidecarPaths& p,
                                                             const std::string& gsi_token,
                                                             std::uint16_t port);

// The `gsiPort` of settings.json: a whole number 1..65535, else the default port (also when
// the file is missing or not a JSON object).
std::uint16_t configured_gsi_port(const std::filesystem::path& settings);

// How long to wait before the n-th start in a row that follows an unexpected end (n >= 1):
// 1 s, doubling, at most 30 s.
std::chrono::milliseconds restart_delay(int attempt);

// "code 3, signal none" style rendering.
std::string describe_exit(const platform::ExitStatus& s);

// Reads both pipes line by line until they close, writing "[sidecar] " lines to `out` and
// "[sidecar:err] " lines to `err`; used by the draining thread.
void forward_sidecar_output(int out_fd, int err_fd, std::FILE* out, std::FILE* err);

// What the supervisor is doing, for the screens that say why the sidecar does not answer.
struct SidecarState {
  std::uint16_t port = 0;
  pid_t pid = -1;
  bool running = false;                               // a child is up (it may not answer yet)
  int failures = 0;                                   // unexpected ends in a row
  std::optional<std::chrono::milliseconds> retry_in;  // time left until the next start
  std::string last_exit;                              // how the last child ended, "" before any
  bool cannot_listen = false;  // the last child ended because it could not listen on its ports
};

struct SupervisorOptions {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // everything but the port
  std::uint16_t port = 9940;
  std::chrono::milliseconds grace{3000};  // how long a stop waits before it kills
  std::function<std::chrono::milliseconds(int)> delay = restart_delay;
  // A child that ran this long counts as having started well: the back-off starts over.
  std::chrono::milliseconds stable{30000};
  std::function<void(const std::string&)> log;  // one line, without newline; stderr when unset
  std::FILE* out = stdout;                      // where the child's own lines go
  std::FILE* err = stderr;
};

// Starts the program and keeps it running: an end it was not asked for is logged and followed
// by a new start after restart_delay; a start that fails is retried the same way.
class SidecarSupervisor {
 public:
  explicit SidecarSupervisor(SupervisorOptions o);
  ~SidecarSupervisor();
  SidecarSupervisor(const SidecarSupervisor&) = delete;
  SidecarSupervisor& operator=(const SidecarSupervisor&) = delete;

  // The first start; its failure is returned and nothing is left running.
  Status start();
  // Stops the child as stop() does and starts it again on `port` at once; nothing happens
  // when the port is the current one.
  void set_port(std::uint16_t port);
  // SIGTERM, up to `grace` for it to end, then SIGKILL; logs which of the two ended it. No
  // start follows.
  void stop();
  SidecarState state() const;

 private:
  void watch(platform::Child first);
  bool end_child(std::unique_lock<std::mutex>& l);
  void say(const std::string& line) const;

  SupervisorOptions o_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::thread watcher_;
  pid_t pid_ = -1;  // the running child, -1 when none
  bool stopping_ = false;
  bool restarting_ = false;    // the child is being ended for a port change
  bool killed_by_us_ = false;  // the last stop had to kill
  int failures_ = 0;
  std::optional<std::chrono::steady_clock::time_point> retry_at_;
  std::string last_exit_;
  bool cannot_listen_ = false;
};

// The program's one sidecar: started at set-up, stopped at exit.
Status start_sidecar(const std::filesystem::path& exe, const SidecarPaths& paths,
                     const std::string& gsi_token);
void stop_sidecar();
// The running supervisor, or null (before start and in processes without one).
SidecarSupervisor* sidecar_supervisor();

}  // namespace mokrel

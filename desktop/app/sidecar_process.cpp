/*
 * Starts the sidecar, copies its output line by line to this process's streams, and starts it
 * again when it ends unasked. One watcher thread owns the child: it waits for the end, records it,
 * and starts the next one at once or after a delay. Calls from other threads set flags under the
 * shared mutex, signal the child and wait on the condition variable until the watcher has acted. A
 * process-wide pointer gives access to the supervisor; it is set after the first start has
 * succeeded and stays set after the stop.
 */
#include "app/sidecar_process.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>

#include "core/process_modes.hpp"
#include "base/sidecar_exit.hpp"
#include "base/utf8.hpp"
#include "platform/stored_file.hpp"

namespace mokrel {

std::vector<std::pair<std::string, std::string>> sidecar_env(const SidecarPaths& p,
                                                             const std::string& gsi_token,
                                                             std::uint16_t port) {
  // The port must stay the last entry: start_sidecar removes it with pop_back, and spawn_child
  // adds the current one.
  return {{"MOKREL_DB_PATH", utf8_lossy(p.db.string())},
          {"MOKREL_SETTINGS_PATH", utf8_lossy(p.settings.string())},
          {"MOKREL_MEDIA_DIR", utf8_lossy(p.media.string())},
          {"MOKREL_GSI_TOKEN", gsi_token},
          {"TAVREL_PORT", std::to_string(port)}};
}

std::uint16_t configured_gsi_port(const std::filesystem::path& settings) {
  // A folder, a FIFO or a device there is the page's to set aside and say; the port is the
  // default meanwhile, and nothing here waits on it or reads it unbounded.
  auto doc = platform::read_stored_json(settings, platform::kStoreFileCap);
  if (!doc || !doc->is_object()) return kSidecarPort;
  auto it = doc->find("gsiPort");
  // The page's rule for the same member: any JSON number whose value is a whole number from 1
  // to 65535 (9948 and 9948.0 alike, since the page cannot tell them apart), else the default.
  // Both sides must agree, or the page shows and installs a port the sidecar does not use.
  if (it == doc->end() || !it->is_number()) return kSidecarPort;
  double v = it->get<double>();
  // 0, 65536 and 9948.5 all give the default. The range is checked before the cast, which is
  // undefined for a double that does not fit.
  if (!(v >= 1 && v <= 65535) || v != std::floor(v)) return kSidecarPort;
  return static_cast<std::uint16_t>(v);
}

std::chrono::milliseconds restart_delay(int attempt) {
  using std::chrono::milliseconds;
  // Doubles from one second: attempts 1 to 5 give 1, 2, 4, 8 and 16 s, and attempt 6 would give 32
  // and is cut to 30. The early returns also keep the shift count between 1 and 5.
  if (attempt <= 1) return milliseconds(1000);
  if (attempt > 6) return milliseconds(30000);
  return std::min(milliseconds(1000LL << (attempt - 1)), milliseconds(30000));
}

std::string describe_exit(const platform::ExitStatus& s) {
  std::string code = s.code ? std::to_string(*s.code) : "none";
  std::string sig = s.signal ? std::to_string(*s.signal) : "none";
  return "code " + code + ", signal " + sig;
}

// Takes over both descriptors, closes each at its end and returns when both have ended. Reading
// them together keeps the child from blocking on one full pipe while the other is being read.
void forward_sidecar_output(int out_fd, int err_fd, std::FILE* out, std::FILE* err) {
  struct Stream {
    int fd;
    std::FILE* sink;
    const char* prefix;
    std::string buf;
  } streams[2] = {{out_fd, out, "[sidecar] ", {}}, {err_fd, err, "[sidecar:err] ", {}}};
  auto emit = [](Stream& s, std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string text = s.prefix + utf8_lossy(line) + "\n";
    // Prefix, text and newline go out in one call, so another thread's output to the same stream
    // cannot land inside the line.
    std::fwrite(text.data(), 1, text.size(), s.sink);
    std::fflush(s.sink);
  };
  for (;;) {
    pollfd fds[2];
    int n = 0;
    for (auto& s : streams)
      if (s.fd >= 0) fds[n++] = {s.fd, POLLIN, 0};
    if (n == 0) break;
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // An ended stream is left out of the poll set, so positions in fds and streams can differ;
      // the descriptor tells them apart.
      Stream& s = streams[0].fd == fds[i].fd ? streams[0] : streams[1];
      char chunk[4096];
      ssize_t r = ::read(s.fd, chunk, sizeof chunk);
      if (r <= 0) {
        if (r < 0 && errno == EINTR) continue;
        // A last line without a newline is still printed.
        if (!s.buf.empty()) emit(s, s.buf);
        s.buf.clear();
        ::close(s.fd);
        s.fd = -1;
        continue;
      }
      s.buf.append(chunk, static_cast<size_t>(r));
      size_t nl;
      // Only whole lines go out: "a\nbc" prints "a" and keeps "bc" for the next read. So a UTF-8
      // character split between two reads is joined before utf8_lossy sees it.
      while ((nl = s.buf.find('\n')) != std::string::npos) {
        emit(s, std::string_view(s.buf).substr(0, nl));
        s.buf.erase(0, nl + 1);
      }
    }
  }
}

namespace {

std::string seconds_text(std::chrono::milliseconds d) {
  auto ms = d.count();
  // 30000 ms reads "30 s", while 1500 ms stays "1500 ms".
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

}  // namespace

SidecarSupervisor::SidecarSupervisor(SupervisorOptions o) : o_(std::move(o)) {}

SidecarSupervisor::~SidecarSupervisor() { stop(); }

// Often called with m_ held, so a log function must not call back into the supervisor.
void SidecarSupervisor::say(const std::string& line) const {
  if (o_.log) return o_.log(line);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

namespace {

// Reads o without the lock; the port is a parameter because set_port may change the stored one
// meanwhile.
Result<platform::Child> spawn_child(const SupervisorOptions& o, std::uint16_t port) {
  platform::SpawnOptions s;
  s.program = o.program;
  s.args = o.args;
  s.env = o.env;
  s.env.emplace_back("TAVREL_PORT", std::to_string(port));
  s.capture_output = true;
  s.die_with_parent = true;
  auto child = platform::spawn(s);
  if (!child) return child;
  int out = child->release_stdout(), errfd = child->release_stderr();
  std::FILE* to_out = o.out;
  std::FILE* to_err = o.err;
  // Detached, since it ends by itself when both pipes end. It holds nothing of the supervisor and
  // may outlive it, but the two FILE streams must outlast the thread.
  std::thread([out, errfd, to_out, to_err] {
    forward_sidecar_output(out, errfd, to_out, to_err);
  }).detach();
  return child;
}

}  // namespace

Status SidecarSupervisor::start() {
  std::uint16_t port;
  {
    std::lock_guard<std::mutex> l(m_);
    if (watcher_.joinable()) return err("the sidecar is already started");
    port = o_.port;
  }
  auto child = spawn_child(o_, port);
  // A first start that fails goes back to the caller and is not retried; only the watcher retries.
  if (!child) return std::move(child).take_error();
  {
    std::lock_guard<std::mutex> l(m_);
    // Stored before the watcher exists, so it cannot overwrite what the watcher records.
    pid_ = child->pid();
  }
  say("[sidecar] started on port " + std::to_string(port));
  watcher_ = std::thread([this, c = std::move(child).value()]() mutable { watch(std::move(c)); });
  return {};
}

// Each round waits for one child's end, records it, then starts the next. The lock is let go while
// waiting, reaping and spawning, so state() can answer meanwhile.
void SidecarSupervisor::watch(platform::Child child) {
  using clock = std::chrono::steady_clock;
  auto started = clock::now();
  bool killed = false;
  for (;;) {
    if (child.pid() > 0) {
      pid_t pid = child.pid();
      // Observe the end without reaping, so no signal of ours can reach a reused pid.
      siginfo_t info{};
      while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
             errno == EINTR) {
      }
      std::unique_lock<std::mutex> l(m_);
      killed = killed_by_us_;
      killed_by_us_ = false;
      // Cleared under the lock before wait() reaps the child: end_child signals only with the lock
      // held and pid_ set, so the number still belongs to this child.
      pid_ = -1;
      l.unlock();
      auto st = child.wait();
      std::string how = st ? describe_exit(*st) : "code none, signal none";
      l.lock();
      last_exit_ = how;
      cannot_listen_ = st && st->code == kSidecarExitCannotListen;
      // An end during a stop or a port move counts as asked for, whatever its exit code, and adds
      // no failure.
      bool asked = stopping_ || restarting_;
      if (killed)
        say("[sidecar] did not stop within " + seconds_text(o_.grace) + " and was killed");
      else if (asked)
        say("[sidecar] stopped");
      else
        say("[sidecar] ended unexpectedly: " + how);
      if (!asked) {
        // A run of at least o_.stable clears the earlier failures: after four quick ends and one
        // long run, the next restart is attempt 1 again.
        if (clock::now() - started >= o_.stable) failures_ = 0;
        ++failures_;
      }
      cv_.notify_all();
      if (stopping_) return;
    }
    std::unique_lock<std::mutex> l(m_);
    if (stopping_) return;
    // A port move starts the next child without delay and forgets past failures.
    if (restarting_) {
      restarting_ = false;
      failures_ = 0;
    } else if (failures_ > 0) {
      auto d = o_.delay(failures_);
      retry_at_ = clock::now() + d;
      say("[sidecar] starting it again in " + seconds_text(d) + " (attempt " +
          std::to_string(failures_) + ")");
      // Lets the lock go while waiting; a stop or a port move ends the delay early.
      cv_.wait_until(l, *retry_at_, [this] { return stopping_ || restarting_; });
      retry_at_.reset();
      if (stopping_) return;
      if (restarting_) failures_ = 0;
      restarting_ = false;
    }
    // Read after the delay, so a port set during it is the one used.
    std::uint16_t port = o_.port;
    l.unlock();
    auto next = spawn_child(o_, port);
    l.lock();
    started = clock::now();
    if (!next) {
      say("[sidecar] failed to start: " + next.error());
      last_exit_ = "failed to start: " + next.error();
      ++failures_;
      // With an empty child the next round skips the wait for an end and goes on to the delay for
      // the raised failure count.
      child = platform::Child();
      cv_.notify_all();
      continue;
    }
    child = std::move(next).value();
    pid_ = child.pid();
    say("[sidecar] started on port " + std::to_string(port));
    // A stop that came while it was starting finds it here.
    if (stopping_) ::kill(pid_, SIGTERM);
    cv_.notify_all();
  }
}

// Needs the lock held. The waits release it so that the watcher can record the end; false means
// there was no child to signal.
bool SidecarSupervisor::end_child(std::unique_lock<std::mutex>& l) {
  if (pid_ <= 0) return false;
  pid_t pid = pid_;
  ::kill(pid, SIGTERM);
  // Compares with the pid that was signalled, not with -1: after a port move the watcher may have
  // stored the next child's pid before this wakes.
  if (!cv_.wait_for(l, o_.grace, [&] { return pid_ != pid; })) {
    // Set before the signal, under the lock, so the watcher reports this end as a kill.
    killed_by_us_ = true;
    ::kill(pid, SIGKILL);
    // Has no time limit, because a process cannot catch or ignore SIGKILL.
    cv_.wait(l, [&] { return pid_ != pid; });
  }
  return true;
}

void SidecarSupervisor::set_port(std::uint16_t port) {
  std::unique_lock<std::mutex> l(m_);
  if (port == o_.port || stopping_) return;
  say("[sidecar] moving to port " + std::to_string(port));
  o_.port = port;
  // Before the first start the port is only stored, and start() picks it up.
  if (!watcher_.joinable()) return;
  // Must be set before the child is signalled, or the watcher would count the end as a failure and
  // delay the restart.
  restarting_ = true;
  cv_.notify_all();
  end_child(l);
  // Back once the child on the new port is up, or its start failed.
  cv_.wait_for(l, o_.grace + std::chrono::seconds(2),
               [&] { return !restarting_ && (pid_ > 0 || failures_ > 0); });
}

void SidecarSupervisor::stop() {
  {
    // The scope lets the lock go before the join below: the watcher needs it to finish.
    std::unique_lock<std::mutex> l(m_);
    if (stopping_ && !watcher_.joinable()) return;
    stopping_ = true;
    cv_.notify_all();
    end_child(l);
  }
  if (watcher_.joinable()) watcher_.join();
}

SidecarState SidecarSupervisor::state() const {
  std::lock_guard<std::mutex> l(m_);
  SidecarState s;
  s.port = o_.port;
  s.pid = pid_;
  s.running = pid_ > 0;
  s.failures = failures_;
  s.last_exit = last_exit_;
  s.cannot_listen = cannot_listen_;
  if (retry_at_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *retry_at_ - std::chrono::steady_clock::now());
    // The moment may have passed while the watcher has not yet woken to clear it; the answer is
    // then 0, not a negative time.
    s.retry_in = std::max(left, std::chrono::milliseconds(0));
  }
  return s;
}

namespace {
std::mutex g_supervisor_m;
std::unique_ptr<SidecarSupervisor> g_supervisor;
}  // namespace

Status start_sidecar(const std::filesystem::path& exe, const SidecarPaths& paths,
                     const std::string& gsi_token) {
  SupervisorOptions o;
  o.program = exe.string();
  o.port = configured_gsi_port(paths.settings);
  o.env = sidecar_env(paths, gsi_token, o.port);
  o.env.pop_back();  // the port is added at each start
  auto s = std::make_unique<SidecarSupervisor>(std::move(o));
  // Comes before the pointer is set, so a failed start leaves g_supervisor as it was and destroys
  // the new object.
  if (Status st = s->start(); !st) return st;
  std::lock_guard<std::mutex> l(g_supervisor_m);
  g_supervisor = std::move(s);
  return {};
}

void stop_sidecar() {
  SidecarSupervisor* s;
  {
    std::lock_guard<std::mutex> l(g_supervisor_m);
    // Only the pointer is read under this lock: stop() can last through the grace period, and
    // sidecar_supervisor() must not wait for that.
    s = g_supervisor.get();
  }
  if (s) s->stop();  // kept alive to the end of the process: commands may still ask it
}

// Null until a start has succeeded, so callers have to check.
SidecarSupervisor* sidecar_supervisor() {
  std::lock_guard<std::mutex> l(g_supervisor_m);
  return g_supervisor.get();
}

}  // namespace mokrel

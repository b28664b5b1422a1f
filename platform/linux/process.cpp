/*
 * Starts programs, tracks them through Child and collects their output. spawn resolves the
 * program, forks and execs, and learns through a close-on-exec pipe whether the exec worked. A
 * Child holds the pid and the read ends of captured pipes; once wait, kill or try_wait has reaped
 * the process, pid_ is -1 and later calls find no process. run_captured builds on these to gather
 * both streams under a time limit.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace mokrel::platform {
namespace {

std::string errno_text(int e) { return std::strerror(e); }

// At most one field is set: "exit 3" gives code 3, while a death by SIGKILL gives signal 9 and no
// code.
ExitStatus decode(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) s.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
  return s;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    close_fd(out_);
    close_fd(err_);
    pid_ = std::exchange(o.pid_, -1);
    out_ = std::exchange(o.out_, -1);
    err_ = std::exchange(o.err_, -1);
  }
  return *this;
}

// Closes the pipes only; ending or reaping the process is up to kill() or wait().
Child::~Child() {
  close_fd(out_);
  close_fd(err_);
}

Status Child::kill() {
  if (pid_ <= 0) return err("no process");
  if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return err(errno_text(errno));
  int st = 0;
  while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid may be given to another process, so it must not be signalled again.
  pid_ = -1;
  return {};
}

// With captured output, drain the pipes first: a child blocked on a full pipe does not exit, and
// this call would not return.
Result<ExitStatus> Child::wait() {
  if (pid_ <= 0) return err("no process");
  int st = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &st, 0);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    return err(errno_text(errno));
  }
  pid_ = -1;
  return decode(st);
}

// An empty result covers a process still running, a failed waitpid and no process at all.
std::optional<ExitStatus> Child::try_wait() {
  if (pid_ <= 0) return std::nullopt;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r != pid_) return std::nullopt;
  pid_ = -1;
  return decode(st);
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (::access(name.c_str(), X_OK) == 0) return std::filesystem::path(name);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string_view dir(p.data() + start, end - start);
    // An empty PATH entry means the current directory, so "/bin::/usr/bin" searches "." second.
    std::filesystem::path cand = std::filesystem::path(dir.empty() ? "." : dir) / name;
    std::error_code ec;
    // A folder with search permission passes X_OK too, so folders are ruled out separately.
    if (::access(cand.c_str(), X_OK) == 0 && !std::filesystem::is_directory(cand, ec)) return cand;
    start = end + 1;
  }
  return std::nullopt;
}

Result<Child> spawn(const SpawnOptions& opts) {
  auto exe = find_program(opts.program);
  if (!exe) return err(std::string("program not found: ") + opts.program);

  std::vector<std::string> argv_s;
  argv_s.push_back(opts.program);
  argv_s.insert(argv_s.end(), opts.args.begin(), opts.args.end());
  std::vector<char*> argv;
  // Pointers are taken only once argv_s is complete, since growing the vector could move its
  // strings.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Environment: inherited, with our entries replacing same-named ones.
  std::vector<std::string> env_s;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    std::string key = kv.substr(0, kv.find('='));
    bool replaced = false;
    for (auto& [k, v] : opts.env) replaced = replaced || k == key;
    if (!replaced) env_s.push_back(kv);
  }
  for (auto& [k, v] : opts.env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2] = {-1, -1}, errp[2] = {-1, -1}, exec_err[2] = {-1, -1};
  if (opts.capture_output && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(errp, O_CLOEXEC) != 0))
    return err(errno_text(errno));
  if (::pipe2(exec_err, O_CLOEXEC) != 0) return err(errno_text(errno));

  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    for (int fd : {out[0], out[1], errp[0], errp[1], exec_err[0], exec_err[1]})
      if (fd >= 0) ::close(fd);
    return err(errno_text(e));
  }
  if (pid == 0) {
    if (opts.detach) {
      // Double fork so the grandchild is re-parented and never left a zombie.
      ::setsid();
      pid_t g = ::fork();
      if (g != 0) ::_exit(g < 0 ? 127 : 0);
    }
    if (opts.die_with_parent) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the parent died before prctl took effect, no signal will come; a changed parent pid
      // reveals that.
      if (::getppid() != parent) ::_exit(127);
    }
    if (opts.capture_output) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(errp[1], STDERR_FILENO);
    }
    // The signal mask survives execve, so the program would otherwise start with this thread's
    // blocked signals.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(exe->c_str(), argv.data(), envp.data());
    int e = errno;
    (void)!::write(exec_err[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(exec_err[1]);
  if (opts.capture_output) {
    ::close(out[1]);
    ::close(errp[1]);
  }
  // A successful exec closes the last write end, so read returns 0; a failed one sends its errno,
  // which fills child_errno. This process had to close its own write end first, or read would
  // never see the end.
  int child_errno = 0;
  ssize_t n;
  while ((n = ::read(exec_err[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  ::close(exec_err[0]);
  if (opts.detach) {
    int st = 0;
    ::waitpid(pid, &st, 0);
  }
  if (n == sizeof child_errno) {
    if (!opts.detach) ::waitpid(pid, nullptr, 0);
    if (opts.capture_output) {
      ::close(out[0]);
      ::close(errp[0]);
    }
    return err(errno_text(child_errno));
  }
  // The grandchild's pid is not known here, so the Child is empty and its wait() and kill() answer
  // "no process".
  if (opts.detach) return Child(-1, -1, -1);
  return Child(pid, opts.capture_output ? out[0] : -1, opts.capture_output ? errp[0] : -1);
}

Result<CapturedRun> run_captured(SpawnOptions opts, std::chrono::milliseconds limit) {
  opts.capture_output = true;
  // A detached child could be neither killed at the deadline nor waited for.
  opts.detach = false;
  auto child = spawn(opts);
  if (!child) return std::move(child).take_error();
  CapturedRun r;
  int fds[2] = {child->stdout_fd(), child->stderr_fd()};
  bool open[2] = {fds[0] >= 0, fds[1] >= 0};
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[8192];
  while (open[0] || open[1]) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      (void)child->kill();
      return err("timed out after " + std::to_string(limit.count()) + " ms");
    }
    pollfd p[2];
    int n = 0;
    int which[2];
    // Watching both pipes keeps the child from blocking on one while the other is read. Closed
    // pipes are left out, and which[] maps back: with stdout closed, p[0] is stderr and which[0]
    // is 1.
    for (int i = 0; i < 2; ++i)
      if (open[i]) {
        p[n] = {fds[i], POLLIN, 0};
        which[n++] = i;
      }
    int rc = ::poll(p, static_cast<nfds_t>(n), static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) break;
    for (int k = 0; k < n; ++k) {
      // Any event leads to a read, since a hang-up can arrive without POLLIN and read then returns
      // 0.
      if (p[k].revents == 0) continue;
      ssize_t got = ::read(p[k].fd, buf, sizeof buf);
      if (got <= 0)
        open[which[k]] = false;
      else
        (which[k] == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
    }
  }
  auto st = child->wait();
  if (st) r.status = *st;
  return r;
}

}  // namespace mokrel::platform

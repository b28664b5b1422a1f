/*
 * Keeps one running program per profile with an flock on a file in the profile's folder and a Unix
 * socket beside it. A start tries the lock; the holder then serves the socket on a thread that
 * runs a callback for each valid request and replies. A start that finds the lock taken alternates
 * between asking the holder and trying the lock again until one works or its time is up. The lock
 * alone decides who holds the profile: the socket's name may be stale, and only the holder
 * replaces it.
 */
#include "app/profile_lock.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace mokrel {

namespace {

namespace fs = std::filesystem;

constexpr char kLockName[] = ".mokrel.lock";
constexpr char kSocketName[] = ".mokrel.instance";
constexpr char kAsk[] = "come forward\n";
constexpr char kDone[] = "ok\n";

std::string sys(const std::string& what) { return what + ": " + std::strerror(errno); }

bool socket_address(const fs::path& dir, sockaddr_un& addr) {
  std::string path = (dir / kSocketName).string();
  addr = {};
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit too: with Linux's 108 bytes of sun_path, a path of 107 bytes
  // passes and one of 108 does not.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads what the peer sends until a line ends, `limit` bytes or `timeout_ms`.
std::string read_line(int fd, int timeout_ms) {
  std::string got;
  // The timeout starts anew at each poll, so it bounds a silence and not the whole read. At most
  // 63 bytes are held when up to 64 more arrive, so the result stays below 128.
  while (got.size() < 64 && got.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[64];
    ssize_t n = ::read(fd, buf, sizeof buf);
    // EAGAIN goes back to poll, since the asking side's socket is non-blocking.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

void write_text(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    // MSG_NOSIGNAL turns a peer that has gone into an error here instead of a SIGPIPE that would
    // end the process.
    ssize_t n = ::send(fd, text, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

// Lives behind a pointer so that its address stays the same when a ProfileLock is moved: the
// listener thread keeps a reference to it.
struct ProfileLock::Impl {
  fs::path dir;
  int lock_fd = -1;
  bool held = false;
  int listen_fd = -1;
  int stop_pipe[2] = {-1, -1};
  std::thread listener;

  ~Impl() {
    // Comes before the lock goes, so the socket's name is removed while no other start can hold
    // the profile and have put its own there.
    stop_serving();
    if (lock_fd >= 0) ::close(lock_fd);  // and with it the lock
  }

  void stop_serving() {
    // The listener polls without a timeout, so a byte in the pipe wakes it. It must be joined
    // before the descriptors it polls are closed below; a callback still running is waited for.
    if (listener.joinable()) {
      char x = 1;
      (void)!::write(stop_pipe[1], &x, 1);
      listener.join();
    }
    // Set only in an object that serves, so one that failed to get the lock never removes the
    // holder's socket. A second call finds -1 and does nothing.
    if (listen_fd >= 0) {
      ::close(listen_fd);
      listen_fd = -1;
      std::error_code ec;
      fs::remove(dir / kSocketName, ec);
    }
    for (int& fd : stop_pipe)
      if (fd >= 0) ::close(std::exchange(fd, -1));
  }

  void answer(int conn, const std::function<void()>& raise) {
    ucred peer{};
    socklen_t len = sizeof peer;
    // The kernel supplies the peer's user id, so it does not depend on anything the peer writes.
    if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid())
      return;
    if (read_line(conn, 1000) != kAsk) return;
    // Runs before the reply: an asker that reads it knows the callback has returned.
    raise();
    write_text(conn, kDone);
  }

  void serve(std::function<void()> raise) {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Looked at before the connections, so a request that arrives together with the stop is not
      // answered.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      int conn = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      answer(conn, raise);
      ::close(conn);
    }
  }
};

ProfileLock::ProfileLock(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ProfileLock::ProfileLock(ProfileLock&&) noexcept = default;
ProfileLock& ProfileLock::operator=(ProfileLock&&) noexcept = default;
ProfileLock::~ProfileLock() = default;

Result<ProfileLock> ProfileLock::take(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir.parent_path(), ec);
    // Only the last folder gets mode 0700 here. EEXIST passes because another start may have made
    // it since the check above.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return err(sys("create " + dir.string()));
  }
  auto impl = std::make_unique<Impl>();
  impl->dir = dir;
  // Not inherited by the sidecar or any other child: the lock ends with this process.
  impl->lock_fd = ::open((dir / kLockName).c_str(),
                         O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (impl->lock_fd < 0) return err(sys("open the profile's lock in " + dir.string()));
  // A lock held elsewhere is a normal result with held() false, not an error. flock belongs to the
  // opened file, so a second take in the same process is refused as well.
  if (::flock(impl->lock_fd, LOCK_EX | LOCK_NB) == 0)
    impl->held = true;
  else if (errno != EWOULDBLOCK)
    return err(sys("lock the profile in " + dir.string()));
  return ProfileLock(std::move(impl));
}

bool ProfileLock::held() const { return impl_->held; }

void ProfileLock::stop_serving() { impl_->stop_serving(); }

Status ProfileLock::serve(std::function<void()> raise) {
  Impl& m = *impl_;
  if (!m.held) return err("the profile is held by another process");
  if (m.listener.joinable()) return err("already serving");
  sockaddr_un addr;
  if (!socket_address(m.dir, addr))
    return err("the profile's folder path is too long for a socket");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err(sys("socket"));
  // What a program that held the lock before us left; the lock makes it ours to replace.
  ::unlink(addr.sun_path);
  // The socket's file is created by bind, so the mask makes it the user's own. The mask is
  // process-wide and is put back right after.
  mode_t old = ::umask(0077);
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0 || ::listen(fd, 4) != 0) {
    // Taken before the close, which may change errno.
    std::string why = sys("listen on " + std::string(addr.sun_path));
    ::close(fd);
    return err(why);
  }
  if (::pipe2(m.stop_pipe, O_CLOEXEC) != 0) {
    ::close(fd);
    return err(sys("pipe"));
  }
  // Set once nothing more can fail before the thread, and ahead of it, because the thread reads it
  // without a lock.
  m.listen_fd = fd;
  m.listener = std::thread([&m, raise = std::move(raise)] { m.serve(raise); });
  return {};
}

bool ask_to_come_forward(const fs::path& dir, std::chrono::milliseconds wait) {
  sockaddr_un addr;
  if (!socket_address(dir, addr)) return false;
  auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Without waiting: a holder that hangs accepts nobody, and once its queue is full a
    // waiting connect would wait as long as it hangs.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      write_text(fd, kAsk);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      // Grants at least 100 ms for the reply: connected with 10 ms left, it still waits 100. Once
      // connected there is no second try; a wrong or missing reply is a plain false.
      bool ok = read_line(fd, static_cast<int>(std::max<int64_t>(left.count(), 100))) == kDone;
      ::close(fd);
      return ok;
    }
    ::close(fd);
    // The holder may not listen yet: it is starting.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace mokrel

namespace mokrel {

Result<ProfileClaim> claim_profile(const fs::path& dir, std::chrono::milliseconds wait) {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + wait;
  for (;;) {
    auto lock = ProfileLock::take(dir);
    // Not an error for the caller: the claim carries the reason, and the start may go on without a
    // lock.
    if (!lock) return ProfileClaim{std::nullopt, false, lock.error()};
    if (lock->held()) return ProfileClaim{std::move(*lock), false, {}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now());
    // Asks for a second at most per round, so that the lock is tried again in between; with 400 ms
    // left it asks for 400.
    if (ask_to_come_forward(dir, std::min(left, std::chrono::milliseconds(1000))))
      return ProfileClaim{std::nullopt, true, {}};
    // No answer: the holder is ending (it has stopped answering) or hangs. An ending one lets
    // the lock go soon; this start then is the first.
    if (clock::now() >= until) return err("another mokrel holds this profile and does not answer");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace mokrel

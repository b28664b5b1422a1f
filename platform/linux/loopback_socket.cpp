/*
 * Opens TCP sockets on the IPv4 loopback address and wraps the calls made on them. A server calls
 * listen_loopback, asks local_port which port the system chose, then waits and accepts; a client
 * passes that port to connect_loopback. System errors come back as text, except from send_all,
 * which reports only success or failure.
 */
#include "platform/loopback_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace mokrel::platform {
namespace {

// Going through intptr_t keeps the sign, so a descriptor of -1 survives the trip to uintptr_t and
// back.
int fd_of(uintptr_t h) { return static_cast<int>(static_cast<intptr_t>(h)); }
uintptr_t handle_of(int fd) { return static_cast<uintptr_t>(static_cast<intptr_t>(fd)); }

Error last_error() { return err(std::strerror(errno)); }

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

Result<LoopbackSocket> new_socket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return last_error();
  return LoopbackSocket(handle_of(fd));
}

}  // namespace

void LoopbackSocket::close() {
  if (!valid()) return;
  ::close(fd_of(handle_));
  handle_ = kNone;
}

Result<uint16_t> LoopbackSocket::local_port() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return last_error();
  return ntohs(a.sin_port);
}

Status LoopbackSocket::set_blocking(bool blocking) const {
  int fd = fd_of(handle_);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return last_error();
  int want = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
  if (::fcntl(fd, F_SETFL, want) != 0) return last_error();
  return {};
}

Result<bool> LoopbackSocket::wait_readable(std::chrono::milliseconds timeout) const {
  pollfd p{fd_of(handle_), POLLIN, 0};
  // Fits the value to poll's int; a negative timeout would otherwise mean waiting without end.
  auto ms = std::clamp<int64_t>(timeout.count(), 0, 0x7fffffff);
  int rc = ::poll(&p, 1, static_cast<int>(ms));
  // An interrupted wait looks like a timeout, so the caller must be ready to call again.
  if (rc < 0 && errno == EINTR) return false;
  if (rc < 0) return last_error();
  return rc > 0;
}

Result<std::optional<LoopbackSocket>> LoopbackSocket::accept() const {
  int conn = ::accept4(fd_of(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  if (conn >= 0) return std::optional<LoopbackSocket>(LoopbackSocket(handle_of(conn)));
  // An empty optional means no connection this time, with the listener still usable: the call was
  // interrupted, the peer gave up early, or a nonblocking listener had nobody waiting.
  if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EWOULDBLOCK)
    return std::optional<LoopbackSocket>();
  return last_error();
}

Status LoopbackSocket::set_receive_timeout(std::chrono::milliseconds timeout) const {
  timeval tv{};
  // 1500 ms becomes 1 s and 500000 us. Zero means no time limit, as SO_RCVTIMEO defines it.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd_of(handle_), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    return last_error();
  return {};
}

// Gives 0 once the peer has closed its sending side; an expired receive timeout is an error
// instead.
Result<size_t> LoopbackSocket::receive(char* buf, size_t size) const {
  for (;;) {
    ssize_t n = ::recv(fd_of(handle_), buf, size, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return last_error();
  }
}

// send may take only part of the bytes, so done advances by what was taken. On false, some bytes
// may already have gone out.
bool LoopbackSocket::send_all(std::string_view bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    // With MSG_NOSIGNAL a closed connection gives an error instead of SIGPIPE, which by default
    // ends the process.
    ssize_t n = ::send(fd_of(handle_), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

Result<LoopbackSocket> listen_loopback(int backlog) {
  auto s = new_socket();
  if (!s) return s;
  int fd = fd_of(s->native());
  sockaddr_in a = loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0)
    return last_error();
  return s;
}

Result<bool> loopback_port_taken(uint16_t port, std::chrono::milliseconds timeout) {
  auto s = new_socket();
  if (!s) return std::move(s).take_error();
  // Nonblocking, so that connect returns at once and the poll below can hold the wait to the
  // timeout.
  if (auto st = s->set_blocking(false); !st) return std::move(st).take_error();
  int fd = fd_of(s->native());
  sockaddr_in a = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
  if (errno == ECONNREFUSED) return false;
  if (errno != EINPROGRESS) return last_error();
  pollfd p{fd, POLLOUT, 0};
  int rc = ::poll(&p, 1, static_cast<int>(std::clamp<int64_t>(timeout.count(), 0, 0x7fffffff)));
  if (rc < 0 && errno != EINTR) return last_error();
  if (rc <= 0) return true;  // still waiting: a listener that does not accept
  // Being writable only says that the attempt has ended; SO_ERROR says how, with 0 for a
  // connection made.
  int e = 0;
  socklen_t len = sizeof e;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) return last_error();
  return e == 0;
}

Result<LoopbackSocket> connect_loopback(uint16_t port) {
  auto s = new_socket();
  if (!s) return s;
  int fd = fd_of(s->native());
  sockaddr_in a = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return last_error();
  return s;
}

}  // namespace mokrel::platform

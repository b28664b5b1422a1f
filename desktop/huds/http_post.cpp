/*
 * Sends one JSON body over a fresh non-blocking TCP connection. post_json splits the URL, connects
 * to a literal address, and sends the text that post_request_text builds. Wherever the socket
 * would block, it goes through wait_for, and one deadline covers both the connect and every send.
 * No reply is read, so success means only that the kernel took the whole request.
 */
#include "huds/http_post.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

namespace mokrel {
namespace {

std::string sys_text(int e) { return std::strerror(e); }

// Closes the socket on every way out of post_json; -1 means there is nothing to close.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Clamped at 0 because poll takes a negative timeout as "wait forever".
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits until `fd` is ready for `events` or the deadline passes.
Status wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, remaining_ms(deadline));
    if (r > 0) return {};
    if (r == 0) return err("timed out");
    // After EINTR the loop polls again with the time still left, so signals cannot stretch the
    // wait.
    if (errno != EINTR) return err(sys_text(errno));
  }
}

}  // namespace

std::string post_request_text(std::string_view path, std::string_view authority,
                              std::string_view body) {
  return fmt::format(
      "POST {} HTTP/1.1\r\nHost: {}\r\nContent-Type: application/json\r\nContent-Length: "
      "{}\r\nConnection: close\r\n\r\n{}",
      path, authority, body.size(), body);
}

Status post_json(std::string_view url, std::string_view body, std::chrono::milliseconds timeout) {
  constexpr std::string_view scheme = "http://";
  while (url.substr(0, scheme.size()) == scheme) url.remove_prefix(scheme.size());
  auto slash = url.find('/');
  std::string_view authority = slash == std::string_view::npos ? url : url.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "/" : url.substr(slash);

  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return err("invalid socket address syntax");
  std::string host(authority.substr(0, colon));
  std::string port(authority.substr(colon + 1));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Numeric only: a name such as localhost is refused instead of starting a lookup that the
  // deadline could not bound.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
    return err("invalid socket address syntax");

  auto deadline = std::chrono::steady_clock::now() + timeout;
  Fd sock;
  sock.fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sock.fd < 0) {
    int e = errno;
    ::freeaddrinfo(found);
    return err(sys_text(e));
  }
  int rc = ::connect(sock.fd, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  if (rc != 0) {
    if (errno != EINPROGRESS) return err(sys_text(errno));
    if (auto w = wait_for(sock.fd, POLLOUT, deadline); !w) return w;
    // Writable means the connect has ended, not that it succeeded; SO_ERROR holds the outcome, 0
    // for success.
    int so = 0;
    socklen_t len = sizeof so;
    if (::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &so, &len) != 0) return err(sys_text(errno));
    if (so != 0) return err(sys_text(so));
  }

  std::string req = post_request_text(path, authority, body);
  size_t off = 0;
  while (off < req.size()) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE that could end the
    // process. A send may be partial: 60 of 100 bytes taken leaves off at 60.
    ssize_t n = ::send(sock.fd, req.data() + off, req.size() - off, MSG_NOSIGNAL);
    if (n >= 0) {
      off += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return err(sys_text(errno));
    if (auto w = wait_for(sock.fd, POLLOUT, deadline); !w) return w;
  }
  ::shutdown(sock.fd, SHUT_WR);
  return {};
}

}  // namespace mokrel

/*
 * Wraps Winsock TCP sockets for the IPv4 loopback address. Listening and connecting sockets come
 * from new_socket, which starts Winsock first. A server listens on a port the system picks, reads
 * it with local_port, waits with wait_readable and accepts; a client connects, or just probes
 * whether a port has a listener. Errors carry the text of the Winsock code, while send_all reports
 * failure only as false.
 */
#include "platform/loopback_socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/win32/wide.hpp"

namespace mokrel::platform {
namespace {

SOCKET sock_of(uintptr_t h) { return static_cast<SOCKET>(h); }

Error last_error() { return err(win32::error_text(static_cast<uint32_t>(::WSAGetLastError()))); }

// Winsock is started once for the whole program and never stopped.
Status winsock_ready() {
  // The static's initialiser runs once even with several threads calling; the result is kept, so a
  // failed start is reported again on later calls. WSAStartup returns its error itself, not
  // through WSAGetLastError.
  static int rc = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (rc != 0) return err(win32::error_text(static_cast<uint32_t>(rc)));
  return {};
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

Result<LoopbackSocket> new_socket() {
  if (auto ready = winsock_ready(); !ready) return std::move(ready).take_error();
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return last_error();
  return LoopbackSocket(static_cast<uintptr_t>(s));
}

}  // namespace

void LoopbackSocket::close() {
  if (!valid()) return;
  ::closesocket(sock_of(handle_));
  // Keeps a second call from closing a number that Winsock may have given to another socket.
  handle_ = kNone;
}

Result<uint16_t> LoopbackSocket::local_port() const {
  sockaddr_in a{};
  int len = sizeof a;
  if (::getsockname(sock_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return last_error();
  return ntohs(a.sin_port);
}

Status LoopbackSocket::set_blocking(bool blocking) const {
  u_long non_blocking = blocking ? 0 : 1;
  if (::ioctlsocket(sock_of(handle_), FIONBIO, &non_blocking) != 0) return last_error();
  return {};
}

Result<bool> LoopbackSocket::wait_readable(std::chrono::milliseconds timeout) const {
  WSAPOLLFD p{};
  p.fd = sock_of(handle_);
  p.events = POLLRDNORM;
  // A negative wait would mean forever to WSAPoll, so it becomes 0, a check that returns at once.
  auto ms = std::clamp<int64_t>(timeout.count(), 0, 0x7fffffff);
  int rc = ::WSAPoll(&p, 1, static_cast<INT>(ms));
  // Reported like a timeout, not an error.
  if (rc == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR) return false;
  if (rc == SOCKET_ERROR) return last_error();
  return rc > 0;
}

// An empty optional means no connection this time, not a broken listener. The new socket takes on
// the listener's blocking mode.
Result<std::optional<LoopbackSocket>> LoopbackSocket::accept() const {
  SOCKET conn = ::accept(sock_of(handle_), nullptr, nullptr);
  if (conn != INVALID_SOCKET) {
    ::SetHandleInformation(reinterpret_cast<HANDLE>(conn), HANDLE_FLAG_INHERIT, 0);
    return std::optional<LoopbackSocket>(LoopbackSocket(static_cast<uintptr_t>(conn)));
  }
  int e = ::WSAGetLastError();
  // A peer that gave up before it was accepted shows as a reset here.
  if (e == WSAEINTR || e == WSAECONNRESET || e == WSAECONNABORTED || e == WSAEWOULDBLOCK)
    return std::optional<LoopbackSocket>();
  return err(win32::error_text(static_cast<uint32_t>(e)));
}

Status LoopbackSocket::set_receive_timeout(std::chrono::milliseconds timeout) const {
  // At least 1, because 0 means no timeout at all to SO_RCVTIMEO.
  DWORD ms = static_cast<DWORD>(std::clamp<int64_t>(timeout.count(), 1, 0x7fffffff));
  if (::setsockopt(sock_of(handle_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                   sizeof ms) != 0)
    return last_error();
  return {};
}

Result<size_t> LoopbackSocket::receive(char* buf, size_t size) const {
  int want = static_cast<int>(std::min<size_t>(size, 0x7fffffff));
  int n = ::recv(sock_of(handle_), buf, want, 0);
  if (n == SOCKET_ERROR) return last_error();
  // 0 means the peer closed its side in order, if size was not 0.
  return static_cast<size_t>(n);
}

// send may take only part of the bytes, so the loop goes on from done; on false, some may already
// have gone out.
bool LoopbackSocket::send_all(std::string_view bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    int chunk = static_cast<int>(std::min<size_t>(bytes.size() - done, 0x7fffffff));
    int n = ::send(sock_of(handle_), bytes.data() + done, chunk, 0);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

Result<LoopbackSocket> listen_loopback(int backlog) {
  auto s = new_socket();
  if (!s) return s;
  SOCKET h = sock_of(s->native());
  // Port 0 lets the system pick a free one.
  sockaddr_in a = loopback(0);
  if (::bind(h, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(h, backlog) != 0)
    return last_error();
  return s;
}

Result<bool> loopback_port_taken(uint16_t port, std::chrono::milliseconds timeout) {
  auto s = new_socket();
  if (!s) return std::move(s).take_error();
  // Non-blocking, so that connect returns at once and select can apply the timeout.
  if (auto st = s->set_blocking(false); !st) return std::move(st).take_error();
  SOCKET sock = sock_of(s->native());
  sockaddr_in a = loopback(port);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
  int e = ::WSAGetLastError();
  if (e == WSAECONNREFUSED) return false;
  if (e != WSAEWOULDBLOCK) return last_error();
  // select reports a failed connect in the except set, which WSAPoll does not on every version.
  fd_set w, x;
  FD_ZERO(&w);
  FD_ZERO(&x);
  FD_SET(sock, &w);
  FD_SET(sock, &x);
  auto ms = std::clamp<int64_t>(timeout.count(), 0, 0x7fffffff);
  // 2500 ms becomes 2 s and 500000 microseconds.
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  int rc = ::select(0, nullptr, &w, &x, &tv);
  if (rc == SOCKET_ERROR) return last_error();
  if (rc == 0) return true;  // still waiting: a listener that does not accept
  // Writable means connected, so taken; only the except set means the connect failed, so the port
  // counts as free.
  return FD_ISSET(sock, &w) != 0;
}

Result<LoopbackSocket> connect_loopback(uint16_t port) {
  auto s = new_socket();
  if (!s) return s;
  sockaddr_in a = loopback(port);
  if (::connect(sock_of(s->native()), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    return last_error();
  return s;
}

}  // namespace mokrel::platform

/*
 * Runs a TCP server on the loopback address that talks to one peer at a time, with the Windows and
 * POSIX calls wrapped so that the class is written once. Construction reserves a port, start()
 * begins listening, and accept_within() takes the peer that line() and send_text() then use.
 * Received bytes wait in a buffer until they form a line.
 */
#include "testing/loopback_listener.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>

namespace plovik::testing {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
int poll(pollfd* p, unsigned long n, int timeout_ms) { return WSAPoll(p, n, timeout_ms); }
void close_socket(Socket s) { closesocket(s); }
constexpr int kNoSignal = 0;
Socket new_socket() {
  // The static runs WSAStartup once, before the first socket, and keeps its result for later
  // calls.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return INVALID_SOCKET;
  return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}
Socket accept_socket(Socket fd) { return accept(fd, nullptr, nullptr); }
#else
using Socket = int;
void close_socket(Socket s) { close(s); }
// Sending to a peer that has gone then returns an error instead of raising SIGPIPE, which would
// end the process.
constexpr int kNoSignal = MSG_NOSIGNAL;
Socket new_socket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
Socket accept_socket(Socket fd) { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
#endif

Socket as_socket(intptr_t s) { return static_cast<Socket>(s); }
// INVALID_SOCKET also becomes -1 as intptr_t, so one value marks a missing socket on both systems.
constexpr intptr_t kNone = -1;

}  // namespace

LoopbackListener::LoopbackListener() {
  Socket s = new_socket();
  fd_ = static_cast<intptr_t>(s);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ == kNone || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  socklen_t len = sizeof a;
  // The bind left the port at 0, so the system picked one; this asks which.
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener() {
  hang_up();
  close_socket(as_socket(fd_));
}

void LoopbackListener::start() {
  if (listen(as_socket(fd_), 4) != 0) std::abort();
}

bool LoopbackListener::accept_within(int timeout_ms) {
  pollfd p{as_socket(fd_), POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  // The old peer is dropped only when a new connection is waiting; a timeout leaves it usable.
  hang_up();
  Socket s = accept_socket(as_socket(fd_));
  peer_ = static_cast<intptr_t>(s);
  buffered_.clear();
  return peer_ != kNone;
}

void LoopbackListener::hang_up() {
  if (peer_ != kNone) close_socket(as_socket(peer_));
  peer_ = kNone;
}

std::string LoopbackListener::line(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole call, so a line arriving in small pieces cannot stretch the
  // wait.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The buffer is searched first, so lines already received are returned even with a timeout of
    // 0.
    size_t lf = buffered_.find('\n');
    if (lf != std::string::npos) {
      std::string l = buffered_.substr(0, lf);
      buffered_.erase(0, lf + 1);
      return l;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{as_socket(peer_), POLLIN, 0};
    if (peer_ == kNone || left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
      return "";
    char buf[65536];
    auto n = recv(as_socket(peer_), buf, sizeof buf, 0);
    if (n <= 0) return "";
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

bool LoopbackListener::send_text(const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    auto n =
        send(as_socket(peer_), text.data() + done, static_cast<int>(text.size() - done), kNoSignal);
    // A send may take only part of the text, so the loop goes on from `done`.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace plovik::testing

// TCP sockets on the loopback interface (127.0.0.1), for the small local listeners of the
// program. The two systems differ only below this header: POSIX sockets here, Winsock on
// Windows (started once on first use). Every error is the system's own text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace mokrel::platform {

// One socket; the object owns it and closes it when destroyed. Not inherited by children.
class LoopbackSocket {
 public:
  LoopbackSocket() = default;
  explicit LoopbackSocket(uintptr_t handle) : handle_(handle) {}
  LoopbackSocket(LoopbackSocket&& o) noexcept : handle_(o.handle_) { o.handle_ = kNone; }
  LoopbackSocket& operator=(LoopbackSocket&& o) noexcept;
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  ~LoopbackSocket() { close(); }

  bool valid() const { return handle_ != kNone; }
  uintptr_t native() const { return handle_; }
  void close();

  // The port the socket is bound to.
  Result<uint16_t> local_port() const;
  // Blocking (true) or non-blocking (false) calls from now on.
  Status set_blocking(bool blocking) const;
  // Waits until a connection can be accepted or bytes can be read: true when so, false when
  // `timeout` passed first or a signal cut the wait short.
  Result<bool> wait_readable(std::chrono::milliseconds timeout) const;
  // The next connection, or none when the failure is one worth retrying (the peer gave up
  // before it was accepted, a signal, nothing pending on a non-blocking socket).
  Result<std::optional<LoopbackSocket>> accept() const;
  // Reads after `timeout` fail with the system's time-out error.
  Status set_receive_timeout(std::chrono::milliseconds timeout) const;
  // One read of at most `size` bytes; 0 when the peer closed its side.
  Result<size_t> receive(char* buf, size_t size) const;
  // Sends everything; false when the peer went away first.
  bool send_all(std::string_view bytes) const;

 private:
  static constexpr uintptr_t kNone = ~uintptr_t{0};
  uintptr_t handle_ = kNone;
};

// A listening socket on 127.0.0.1 with the port the system picks.
Result<LoopbackSocket> listen_loopback(int backlog);
// A connection to 127.0.0.1 on `port`.
Result<LoopbackSocket> connect_loopback(uint16_t port);
// Whether something listens on 127.0.0.1:`port`: true when a connection is taken, or is still
// waiting after `timeout` (a listener that never accepts), false when it is refused. Waits at
// most `timeout`.
Result<bool> loopback_port_taken(uint16_t port, std::chrono::milliseconds timeout);

}  // namespace mokrel::platform

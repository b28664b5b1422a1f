// What the loopback socket does alike on both systems; the system calls are in linux/ and
// windows/.
#include "platform/loopback_socket.hpp"

namespace mokrel::platform {

LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& o) noexcept {
  if (this != &o) {
    close();
    handle_ = o.handle_;
    o.handle_ = kNone;
  }
  return *this;
}

}  // namespace mokrel::platform

// The harvester's end of the link in tests, on every system: a listener of our own on a
// free loopback port, bound at once and listening on demand, and the one connection it
// accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plovik::testing {

class LoopbackListener {
 public:
  LoopbackListener();  // bound to 127.0.0.1 on a free port; connections are refused until start()
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t port() const { return port_; }
  void start();
  // Accepts the next connection in place of the current one.
  bool accept_within(int timeout_ms);
  void hang_up();
  // The next line from the peer without its line feed; "" on time-out or when it closed.
  std::string line(int timeout_ms = 2000);
  // Sends all of `text`; false when the connection failed.
  bool send_text(const std::string& text);

 private:
  intptr_t fd_ = -1;
  intptr_t peer_ = -1;
  uint16_t port_ = 0;
  std::string buffered_;
};

}  // namespace plovik::testing

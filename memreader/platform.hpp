// The process and OS facilities the reader uses, behind one small interface: a real
// implementation for the host process and a fake one for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plovik {

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Copies `size` bytes of the host process's memory at `address`. False on a fault; the
  // destination may then hold part of the bytes, so callers copy into scratch first.
  virtual bool copy(uint64_t address, void* dst, size_t size) = 0;
  // Copies bytes until a NUL or until capacity - 1 bytes are copied, then terminates the
  // destination. False on a fault. `capacity` is at least 1.
  virtual bool copy_cstring(uint64_t address, char* dst, size_t capacity) = 0;

  // Load address of a module of the host process by file name, 0 when it is not loaded.
  virtual uint64_t module_base(const char* name) = 0;
  // The process's command line as one text.
  virtual std::string command_line() = 0;
  // Folder of the library's own file with its trailing separator, or "".
  virtual std::string module_dir() = 0;
  virtual bool read_file(const std::string& path, std::string& out) = 0;

  // The log file: created or emptied by open_log; write_log appends and flushes.
  virtual bool open_log(const std::string& path) = 0;
  virtual void write_log(const std::string& line) = 0;
  virtual TimeOfDay local_time() = 0;

  // Monotonic milliseconds and a sleep on the same clock.
  virtual uint64_t now_ms() = 0;
  virtual void sleep_ms(unsigned ms) = 0;

  // TCP to 127.0.0.1:port with TCP_NODELAY; the connect waits at most timeout_ms.
  // Returns a socket handle, or -1.
  virtual int connect_loopback(uint16_t port, unsigned timeout_ms) = 0;
  // One send of up to `size` bytes, waiting at most timeout_ms for room; never raises
  // SIGPIPE. Returns the bytes sent, or 0 or less on failure or time-out.
  virtual long send_some(int sock, const char* data, size_t size, unsigned timeout_ms) = 0;
  // Receives what is waiting without blocking: bytes received, 0 when nothing is waiting,
  // -1 when the peer closed the connection or the receive failed.
  virtual long receive_ready(int sock, char* buf, size_t capacity) = 0;
  virtual void close_socket(int sock) = 0;
};

}  // namespace plovik

// The reader's platform on Linux: guarded reads whose faults a SIGSEGV/SIGBUS handler turns
// into false (on x86-64 by resuming the copy routine at its failure exit), modules from the
// dynamic loader, /proc/self/cmdline, POSIX sockets and clocks.
#pragma once

#include <cstdio>

#include "platform.hpp"

namespace plovik {

class LinuxPlatform final : public Platform {
 public:
  LinuxPlatform();
  ~LinuxPlatform() override;

  bool copy(uint64_t address, void* dst, size_t size) override;
  bool copy_cstring(uint64_t address, char* dst, size_t capacity) override;
  uint64_t module_base(const char* name) override;
  std::string command_line() override;
  std::string module_dir() override;
  bool read_file(const std::string& path, std::string& out) override;
  bool open_log(const std::string& path) override;
  void write_log(const std::string& line) override;
  TimeOfDay local_time() override;
  uint64_t now_ms() override;
  void sleep_ms(unsigned ms) override;
  int connect_loopback(uint16_t port, unsigned timeout_ms) override;
  long send_some(int sock, const char* data, size_t size, unsigned timeout_ms) override;
  long receive_ready(int sock, char* buf, size_t capacity) override;
  void close_socket(int sock) override;

 private:
  std::FILE* log_ = nullptr;
};

// Installs the process-wide fault handler once; faults outside a guarded read go on to the
// handler that was there before.
void install_fault_guard();

// Base name of a module path, split at '/' and '\'.
const char* module_file_name(const char* path);

}  // namespace plovik

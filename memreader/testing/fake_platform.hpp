// A scripted platform: memory from a MemoryMap, a manual clock that sleeps advance, a
// recorded log, files in a map and a fake harvester listener.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform.hpp"
#include "testing/memory_map.hpp"

namespace plovik::testing {

class FakePlatform : public Platform {
 public:
  MemoryMap mem;
  std::map<std::string, uint64_t> modules;
  std::string cmdline = "cs2.exe -steam -insecure -novid";
  std::string dir = "/games/cs2/plovik/";
  std::map<std::string, std::string> files;
  std::vector<std::string> files_read;

  bool log_opens = true;
  std::string log_path;
  std::string log_text;  // every byte written to the log

  uint64_t clock = 5000000;
  uint64_t slept = 0;
  std::function<void()> on_sleep;  // runs after every sleep

  struct Connection {
    int sock = 0;
    uint64_t opened_at = 0;
    uint16_t port = 0;
    std::string sent;
    std::deque<std::string> incoming;  // one receive each
    bool peer_closed = false;
    bool closed = false;
    bool send_fails = false;
    size_t send_chunk = 1 << 20;  // bytes taken per send call
  };
  bool listening = true;
  bool fail_hello = false;         // the next connection's first send fails
  std::vector<uint64_t> attempts;  // clock at every connect attempt
  std::vector<Connection> connections;
  Connection& last() { return connections.back(); }
  // Lines sent on a connection, each without its line feed.
  std::vector<std::string> sent_lines(size_t connection) const;
  // Log lines without their time stamp.
  std::vector<std::string> log_lines() const;

  bool copy(uint64_t address, void* dst, size_t size) override;
  bool copy_cstring(uint64_t address, char* dst, size_t capacity) override;
  uint64_t module_base(const char* name) override;
  std::string command_line() override { return cmdline; }
  std::string module_dir() override { return dir; }
  bool read_file(const std::string& path, std::string& out) override;
  bool open_log(const std::string& path) override;
  void write_log(const std::string& line) override { log_text += line; }
  TimeOfDay local_time() override { return TimeOfDay{9, 5, 7, 42}; }
  uint64_t now_ms() override { return clock; }
  void sleep_ms(unsigned ms) override {
    clock += ms;
    slept += ms;
    if (on_sleep) on_sleep();
  }
  int connect_loopback(uint16_t port, unsigned timeout_ms) override;
  long send_some(int sock, const char* data, size_t size, unsigned timeout_ms) override;
  long receive_ready(int sock, char* buf, size_t capacity) override;
  void close_socket(int sock) override;

 private:
  Connection* by_sock(int sock);
};

}  // namespace plovik::testing

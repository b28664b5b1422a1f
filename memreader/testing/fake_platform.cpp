/*
 * Answers platform calls from plain members that a test fills in and inspects. Memory calls go to
 * the map, modules and files to lookups, and the socket calls find their Connection by number and
 * move bytes through its sent and incoming buffers. Nothing waits: the timeouts are ignored.
 */
#include "testing/fake_platform.hpp"

#include <algorithm>
#include <cstring>

namespace plovik::testing {

std::vector<std::string> FakePlatform::sent_lines(size_t connection) const {
  std::vector<std::string> lines;
  const std::string& s = connections.at(connection).sent;
  size_t start = 0;
  // Only text ended by a line feed counts, so a line sent halfway does not appear.
  for (size_t lf; (lf = s.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(s.substr(start, lf - start));
  }
  return lines;
}

std::vector<std::string> FakePlatform::log_lines() const {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t lf; (lf = log_text.find('\n', start)) != std::string::npos; start = lf + 1) {
    std::string line = log_text.substr(start, lf - start);
    lines.push_back(line.size() >= 13 ? line.substr(13) : line);
  }
  return lines;
}

bool FakePlatform::copy(uint64_t address, void* dst, size_t size) {
  return mem.read(address, dst, size);
}

bool FakePlatform::copy_cstring(uint64_t address, char* dst, size_t capacity) {
  return mem.read_cstring(address, dst, capacity);
}

uint64_t FakePlatform::module_base(const char* name) {
  auto it = modules.find(name);
  return it == modules.end() ? 0 : it->second;
}

bool FakePlatform::read_file(const std::string& path, std::string& out) {
  // Noted before the lookup, so a request for a missing file is recorded too.
  files_read.push_back(path);
  auto it = files.find(path);
  if (it == files.end()) return false;
  out = it->second;
  return true;
}

bool FakePlatform::open_log(const std::string& path) {
  log_path = path;
  log_text.clear();
  return log_opens;
}

int FakePlatform::connect_loopback(uint16_t port, unsigned) {
  // Noted before the listening check, so refused attempts count as well.
  attempts.push_back(clock);
  if (!listening) return -1;
  Connection c;
  c.sock = 100 + static_cast<int>(connections.size());
  c.opened_at = clock;
  c.port = port;
  // fail_hello is spent on one connection, but send_fails stays set there until a test clears it.
  c.send_fails = fail_hello;
  fail_hello = false;
  connections.push_back(c);
  return c.sock;
}

FakePlatform::Connection* FakePlatform::by_sock(int sock) {
  for (Connection& c : connections) {
    // Closed connections stay in the vector for inspection but no longer match, so sending or
    // receiving on them gives -1.
    if (c.sock == sock && !c.closed) return &c;
  }
  return nullptr;
}

long FakePlatform::send_some(int sock, const char* data, size_t size, unsigned) {
  Connection* c = by_sock(sock);
  if (!c || c->send_fails || c->peer_closed) return -1;
  // A small send_chunk forces partial sends: with 10, a 25-byte line takes three calls of 10, 10
  // and 5.
  size_t n = std::min(size, c->send_chunk);
  c->sent.append(data, n);
  return static_cast<long>(n);
}

long FakePlatform::receive_ready(int sock, char* buf, size_t capacity) {
  Connection* c = by_sock(sock);
  if (!c) return -1;
  // Queued pieces are delivered before the peer's close shows; 0 means nothing is ready yet.
  if (c->incoming.empty()) return c->peer_closed ? -1 : 0;
  std::string& front = c->incoming.front();
  size_t n = std::min(capacity, front.size());
  std::memcpy(buf, front.data(), n);
  // A piece larger than the buffer is handed out over several calls, and one call never joins two
  // pieces.
  front.erase(0, n);
  if (front.empty()) c->incoming.pop_front();
  return static_cast<long>(n);
}

void FakePlatform::close_socket(int sock) {
  if (Connection* c = by_sock(sock)) c->closed = true;
}

}  // namespace plovik::testing

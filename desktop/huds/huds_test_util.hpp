// Test helpers for the HUD module: a recording shortcut facility and a one-shot loopback
// listener that stands in for the sidecar.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "huds/hud_keybinds.hpp"
#include "huds/hud_rows.hpp"

namespace mokrel::testing {

// A row writer for tests of the files: it lists nothing and answers the installed HUD itself.
inline HudRowWriter installed_as_row() {
  return [](const InstalledHud& h) -> Result<host::Json> { return host::Json(h); };
}

class FakeShortcuts : public ShortcutFacility {
 public:
  Status parse(const std::string& accel) override {
    if (accel.empty()) return err("empty accelerator");
    if (accel.find("Bogus") != std::string::npos) return err("unknown key Bogus");
    return {};
  }
  // Kept as the host keeps them: a combination another client holds, or one the layout has no
  // key for, waits; `change` plays a keyboard change that moves it.
  Status add(const std::string& accel, std::function<void(bool)> on_event,
             std::function<void(host::ShortcutWait)> on_wait) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (handlers.count(accel)) return err("already registered");
    handlers[accel] = std::move(on_event);
    waits[accel] = std::move(on_wait);
    waits[accel](held_elsewhere.count(accel) ? host::ShortcutWait::Held
                 : no_key.count(accel)       ? host::ShortcutWait::NoKey
                                             : host::ShortcutWait::Active);
    return {};
  }
  void change(const std::string& accel, host::ShortcutWait wait) {
    std::function<void(host::ShortcutWait)> w;
    {
      std::lock_guard<std::mutex> lock(mutex);
      w = waits.at(accel);
    }
    w(wait);
  }
  Status pause(bool now) override {
    std::lock_guard<std::mutex> lock(mutex);
    paused = now;
    return {};
  }
  bool paused = false;
  // Keys as the host would name them: accelerators listed in `same_key` share one.
  std::vector<std::string> keys(const std::vector<std::string>& accels) override {
    std::vector<std::string> out;
    for (const auto& a : accels) {
      auto k = same_key.find(a);
      out.push_back(a.empty() ? "" : k != same_key.end() ? k->second : a);
    }
    return out;
  }
  std::map<std::string, std::string> same_key;
  Status remove(const std::string& accel) override {
    std::lock_guard<std::mutex> lock(mutex);
    handlers.erase(accel);
    waits.erase(accel);
    ++removals;
    return {};
  }
  std::set<std::string> active() {
    std::lock_guard<std::mutex> lock(mutex);
    std::set<std::string> out;
    for (const auto& [k, v] : handlers) out.insert(k);
    return out;
  }
  void fire(const std::string& accel, bool pressed) {
    std::function<void(bool)> h;
    {
      std::lock_guard<std::mutex> lock(mutex);
      h = handlers.at(accel);
    }
    h(pressed);
  }

  std::mutex mutex;
  std::map<std::string, std::function<void(bool)>> handlers;
  std::map<std::string, std::function<void(host::ShortcutWait)>> waits;
  std::set<std::string> held_elsewhere, no_key;
  int removals = 0;
};

// Listens on 127.0.0.1 at a free port; each accept_one() takes one connection and returns
// everything the peer sent before closing, or none after the time-out.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  uint16_t port() const { return port_; }

  std::optional<std::string> accept_one(int timeout_ms = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return std::nullopt;
    std::string got;
    char buf[4096];
    for (;;) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, timeout_ms) <= 0) break;
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    ::close(c);
    return got;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace mokrel::testing

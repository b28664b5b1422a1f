// A DiagEnv for tests: a fake monotonic clock that sleeps advance, a scripted process
// table that follows that clock, and a recorder of app-log lines.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "diag/diag_env.hpp"

namespace mokrel::testing {

struct FakeProcess {
  uint32_t pid;
  std::string name;
  int start_s;                       // appears at this second of fake time
  int end_s;                         // gone from this second on
  bool openable = true;              // false: waiting must poll the list
  std::optional<uint32_t> code = 0;  // what a successful open-and-wait reports
};

class FakeDiag {
 public:
  std::vector<FakeProcess> procs;

  DiagEnv env() {
    DiagEnv e;
    e.log = [this](std::string_view tag, std::string_view msg) {
      int s = seconds();
      std::lock_guard<std::mutex> l(m_);
      lines_.emplace_back(std::string(tag), std::string(msg));
      at_.push_back(s);
    };
    e.now = [this] { return base_ + std::chrono::milliseconds(ms()); };
    e.sleep = [this](std::chrono::milliseconds d) { advance(d.count()); };
    e.list_processes = [this] {
      std::vector<platform::ProcessEntry> out;
      int s = seconds();
      for (const auto& p : procs)
        if (s >= p.start_s && s < p.end_s) out.push_back({p.pid, p.name});
      return out;
    };
    e.wait_process = [this](uint32_t pid) {
      for (const auto& p : procs)
        if (p.pid == pid && p.openable) {
          if (seconds() < p.end_s) set_seconds(p.end_s);
          return platform::ProcessWait{true, p.code};
        }
      return platform::ProcessWait{};
    };
    e.event_query_limit = std::chrono::milliseconds(5000);
    return e;
  }

  std::vector<std::pair<std::string, std::string>> lines() {
    std::lock_guard<std::mutex> l(m_);
    return lines_;
  }
  // The fake second at which each line was written.
  std::vector<int> times() {
    std::lock_guard<std::mutex> l(m_);
    return at_;
  }
  int seconds() { return static_cast<int>(ms() / 1000); }

 private:
  int64_t ms() {
    std::lock_guard<std::mutex> l(m_);
    return ms_;
  }
  void advance(int64_t d) {
    std::lock_guard<std::mutex> l(m_);
    ms_ += d;
  }
  void set_seconds(int s) {
    std::lock_guard<std::mutex> l(m_);
    ms_ = int64_t{s} * 1000;
  }

  std::mutex m_;
  int64_t ms_ = 0;
  std::chrono::steady_clock::time_point base_{};
  std::vector<std::pair<std::string, std::string>> lines_;
  std::vector<int> at_;
};

}  // namespace mokrel::testing

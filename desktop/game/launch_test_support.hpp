// Shared by the launch tests: the front end's usual launch record, a launch whose process
// start is recorded, and a diagnostics environment whose clock runs fifty times faster than the
// wall clock, so the watcher's waits of 90, 20 and 4 seconds pass in a moment while real processes
// come and go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game/launch.hpp"

namespace mokrel::testing {

inline LaunchArgs usual_launch(std::string hlae = "C:\\HLAE\\HLAE.exe",
                               std::string cs2 =
                                   "C:\\Steam\\steamapps\\common\\Counter-Strike Global "
                                   "Offensive\\game\\bin\\win64\\cs2.exe") {
  LaunchArgs a;
  a.hlae_path = std::move(hlae);
  a.cs2_exe = std::move(cs2);
  a.width = 1920;
  a.height = 1080;
  a.windowed = a.borderless = a.insecure = a.disable_steam_storage = true;
  a.netcon_port = 31340;
  return a;
}

// A launch whose process start and log are recorded, nothing started for real.
struct Recorded {
  using Strings = std::vector<std::string>;
  std::shared_ptr<std::vector<std::pair<std::string, std::string>>> lines =
      std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  std::shared_ptr<std::vector<Strings>> spawns = std::make_shared<std::vector<Strings>>();
  std::shared_ptr<Strings> programs = std::make_shared<Strings>();
  std::optional<std::string> spawn_error;
  struct NoSteam final : platform::RegistryView {
    std::optional<std::string> read_string(platform::RegistryRoot, std::string_view,
                                           std::string_view) const override {
      return std::nullopt;
    }
  } reg;
  LaunchDeps deps() {
    LaunchDeps d;
    d.registry = &reg;
    d.diag.log = [l = lines](std::string_view t, std::string_view m) { l->emplace_back(t, m); };
    d.diag.list_processes = [] { return std::vector<platform::ProcessEntry>{{4242, "cs2.exe"}}; };
    d.spawn_hlae = [s = spawns, p = programs, e = spawn_error](
                       const std::string& program, const Strings& args) -> Result<platform::Child> {
      s->push_back(args);
      p->push_back(program);
      if (e) return err(*e);
      return err("not started in this test");
    };
    d.wall_clock = [] { return std::chrono::system_clock::now(); };
    d.hook_allowed = [](const std::string&) { return true; };
    return d;
  }
};

struct FastDiag {
  using Line = std::pair<std::string, std::string>;
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Line> lines;
  };
  std::shared_ptr<Shared> s = std::make_shared<Shared>();

  // The real process list and waits; our clock and log.
  DiagEnv env() {
    DiagEnv e;
    auto base = std::chrono::steady_clock::now();
    e.now = [base] { return base + (std::chrono::steady_clock::now() - base) * 50; };
    e.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d / 50); };
    e.list_processes = [] { return platform::list_processes(); };
    e.wait_process = [](uint32_t pid) { return platform::wait_process_exit(pid); };
    e.log = [s = s](std::string_view t, std::string_view m) {
      std::lock_guard<std::mutex> l(s->m);
      s->lines.emplace_back(t, m);
      s->cv.notify_all();
    };
    return e;
  }
  // Waits (real time, bounded) until a line of that tag starts with `prefix`.
  bool wait_for(const std::string& tag, const std::string& prefix) {
    std::unique_lock<std::mutex> l(s->m);
    return s->cv.wait_for(l, std::chrono::seconds(20), [&] {
      for (const auto& [t, m] : s->lines)
        if (t == tag && m.rfind(prefix, 0) == 0) return true;
      return false;
    });
  }
  std::vector<Line> lines() {
    std::lock_guard<std::mutex> l(s->m);
    return s->lines;
  }
  // The messages of one tag, in order.
  std::vector<std::string> tagged(const std::string& tag) {
    std::vector<std::string> out;
    for (const auto& [t, m] : lines())
      if (t == tag) out.push_back(m);
    return out;
  }
};

}  // namespace mokrel::testing

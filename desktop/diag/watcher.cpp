/*
 * Follows a launched game from its appearance in the process list to its exit and turns the result
 * into app-log lines. watch_launch runs the cycle: it polls for an unseen cs2.exe, blocks in
 * wait_for_process_exit, words the code, then asks for the crash and console reports. Its clock,
 * sleeps, process access and log go through DiagEnv, so tests can replace them; only the
 * wall-clock stamp handed to game_ended is read directly. wait_hlae_exit stands apart from that
 * cycle and shares no state with it.
 */
#include "diag/watcher.hpp"

#include <fmt/format.h>

#include <set>

#include "diag/crash_report.hpp"
#include "text/path_text.hpp"

namespace mokrel {
namespace {

using std::chrono::seconds;

int64_t whole_seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<seconds>(d).count();
}

constexpr int kMaxFollowed = 3;

}  // namespace

std::string exit_code_text(uint32_t code) { return fmt::format("0x{:08x}", code); }

std::string classify_exit_code(std::optional<uint32_t> code) {
  if (!code) return "exit code unavailable";
  switch (*code) {
    case 0:
      return "normal exit";
    case 1:
      return "terminated / error exit";
    case 0x40010004u:
      return "killed externally";
    case 0xC0000005u:
      return "crash: access violation";
    case 0xC000001Du:
      return "crash: illegal instruction";
    case 0xC00000FDu:
      return "crash: stack overflow";
    case 0xC0000135u:
      return "missing DLL";
    case 0xC0000142u:
      return "DLL init failed";
    case 0xC0000374u:
      return "crash: heap corruption";
    case 0xC0000409u:
      return "crash: fail-fast / stack buffer overrun";
    default:
      // Codes without a case of their own are split by range: 0xC0000022 reads as a crash, while
      // 0x80000003 lies below the limit and is only a non-zero exit.
      return *code >= 0xC0000000u ? "crash (NTSTATUS)" : "non-zero exit";
  }
}

std::optional<uint32_t> wait_for_process_exit(uint32_t pid, const DiagEnv& env) {
  platform::ProcessWait w = env.wait_process(pid);
  if (w.opened) return w.exit_code;
  // The list is read before the first sleep, so a process already gone returns at once. This path
  // cannot supply an exit code, which watch_launch then treats as abnormal.
  for (;;) {
    bool present = false;
    for (const auto& p : env.list_processes()) present = present || p.pid == pid;
    if (!present) return std::nullopt;
    env.sleep(seconds(2));
  }
}

void watch_launch(const LaunchSnapshot& snap, const DiagEnv& env) {
  const auto start = env.now();
  std::set<uint32_t> seen = snap.pre_launch_pids;
  auto deadline = start + seconds(90);
  int followed = 0;
  while (followed < kMaxFollowed) {
    // A later launch takes over: a game appearing now is its game.
    if (snap.superseded && snap.superseded()) return;
    // Checked before the list is read, so a game that first shows up exactly at the deadline is
    // not followed. Silence after an earlier game is normal and gets no line.
    if (env.now() >= deadline) {
      if (followed == 0)
        env.log("cs2",
                "no new cs2.exe appeared within 90s of launch (HLAE did not start the game)");
      return;
    }
    std::optional<uint32_t> pid;
    for (const auto& p : env.list_processes())
      if (paths::iequals_ascii(p.name, "cs2.exe") && !seen.count(p.pid)) {
        pid = p.pid;
        break;
      }
    if (!pid) {
      env.sleep(seconds(1));
      continue;
    }
    seen.insert(*pid);
    env.log("cs2",
            fmt::format("started pid={} {}s after launch", *pid, whole_seconds(env.now() - start)));
    const auto found = env.now();
    std::optional<uint32_t> code = wait_for_process_exit(*pid, env);
    // Counted from the moment the game was found, not from launch; a polled exit can add up to 2
    // s.
    const int64_t ran = whole_seconds(env.now() - found);
    env.log("cs2", fmt::format("exited pid={} code={} ({}) after {}s", *pid,
                               code ? exit_code_text(*code) : std::string("?"),
                               classify_exit_code(code), ran));
    const bool abnormal = !code || *code != 0;
    if (env.game_ended) {
      auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
      env.game_ended({*pid, code, classify_exit_code(code), abnormal, wall});
    }
    if (abnormal) report_crash_event(*pid, env);
    if ((ran < 120 || abnormal) && snap.console_log_path) report_console_tail(snap, env);
    // Read after the reports, so the time they take does not use up the 20 s allowed for a
    // restart.
    deadline = env.now() + seconds(20);
    ++followed;
  }
}

void wait_hlae_exit(platform::Child hlae, const DiagEnv& env) {
  const auto start = env.now();
  auto st = hlae.wait();
  if (!st) {
    env.log("hlae", fmt::format("wait failed: {}", st.error()));
    return;
  }
  // A program ended by a signal has no exit code here; it is written the way a shell
  // reports it (128 + the signal number).
  uint32_t code = st->code ? static_cast<uint32_t>(*st->code)
                           : static_cast<uint32_t>(128 + st->signal.value_or(0));
  env.log("hlae", fmt::format("exited code={} after {}s", exit_code_text(code),
                              whole_seconds(env.now() - start)));
}

}  // namespace mokrel

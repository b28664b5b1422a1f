/*
 * Turns what a game run left behind into log lines, through two entry points that work
 * independently. The crash report waits, runs a Windows event query as a child process, cuts its
 * XML into per-event value lists and logs one summary line. The console report uses the launch
 * snapshot to decide whether the log file belongs to this run and where to start reading, then
 * logs its last lines. A failed spawn, a timeout or a failed file read is logged, not returned to
 * the caller.
 */
#include "diag/crash_report.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "platform/process.hpp"
#include "steam/path_text.hpp"
#include "steam/text_file.hpp"

namespace mokrel {
namespace {

constexpr uint64_t kConsoleWindow = 65536;
constexpr size_t kConsoleLines = 30;
constexpr size_t kLineChars = 300;

// The search resumes after the inserted text, so a replacement is not scanned again. `from` must
// not be empty: it would match at every position and the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
}

// Repeated prefixes go too, so "0x0x1F" gives "1F"; an upper-case "0X" stays.
std::string strip_0x(std::string s) {
  while (s.rfind("0x", 0) == 0) s.erase(0, 2);
  return s;
}

// Takes hex with or without "0x" and one "+": "0x1a4" goes 1, 26, 420. No digits, any other
// character or a value above 32 bits gives none.
std::optional<uint32_t> parse_hex_u32(std::string s) {
  s = strip_0x(std::move(s));
  size_t i = 0;
  if (i < s.size() && s[i] == '+') ++i;
  if (i == s.size()) return std::nullopt;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * 16 + static_cast<uint64_t>(d);
    // Checked after each digit, so the 64-bit value cannot wrap however long the text is.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// The first `n` characters (code points) of UTF-8 text.
std::string_view first_chars(std::string_view s, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Continuation bytes are not counted, so the cut falls before a lead byte and does not split a
    // character.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == n) return s.substr(0, i);
    ++chars;
  }
  return s;
}

struct QueryResult {
  bool started = false;
  std::string error;
  std::string out;
};

// Runs the query from PATH with an argument vector, reading both outputs until it ends
// or the limit passes (then it is stopped and counts as failed).
QueryResult run_event_query(const DiagEnv& env) {
  QueryResult r;
  platform::SpawnOptions o;
  o.program = "wevtutil";
  o.args = event_query_args();
  o.capture_output = true;
  auto child = platform::spawn(o);
  if (!child) {
    r.error = child.error();
    return r;
  }
  r.started = true;
  // Both pipes are drained although only stdout is returned: a child blocked on a full stderr pipe
  // would not finish.
  int fds[2] = {child->stdout_fd(), child->stderr_fd()};
  bool open[2] = {fds[0] >= 0, fds[1] >= 0};
  auto deadline = std::chrono::steady_clock::now() + env.event_query_limit;
  std::string err_out;
  char buf[8192];
  while (open[0] || open[1]) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is worked out anew on each pass, so steady output cannot stretch the limit.
    // Stopping at zero also keeps a negative timeout, which means wait forever, away from poll.
    if (left.count() <= 0) {
      (void)child->kill();
      r.error = fmt::format("timed out after {} ms", env.event_query_limit.count());
      return r;
    }
    pollfd p[2];
    int n = 0;
    // Maps a poll slot back to its stream: with only stderr open, slot 0 holds stream 1.
    int which[2];
    for (int i = 0; i < 2; ++i)
      if (open[i]) {
        p[n] = {fds[i], POLLIN, 0};
        which[n++] = i;
      }
    int rc = ::poll(p, static_cast<nfds_t>(n), static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) break;
    for (int k = 0; k < n; ++k) {
      // A hang-up also leads to a read, whose 0 at end of stream closes that side.
      if (p[k].revents == 0) continue;
      ssize_t got = ::read(p[k].fd, buf, sizeof buf);
      if (got <= 0) open[which[k]] = false;
      else (which[k] == 0 ? r.out : err_out).append(buf, static_cast<size_t>(got));
    }
  }
  (void)child->wait();
  return r;
}

}  // namespace

std::string unescape_xml(std::string_view text) {
  std::string s(text);
  replace_all(s, "&lt;", "<");
  replace_all(s, "&gt;", ">");
  replace_all(s, "&quot;", "\"");
  replace_all(s, "&apos;", "'");
  // Ampersands come last, so "&amp;lt;" becomes the text "&lt;" and not "<".
  replace_all(s, "&amp;", "&");
  return s;
}

std::vector<std::string> event_query_args() {
  // At most ten events from the last 300000 ms, newest first; the "last 5 min" message in
  // crash_line_for depends on this window.
  return {"qe",
          "Application",
          "/q:*[System[Provider[@Name='Application Error'] and TimeCreated[timediff(@SystemTime) "
          "<= 300000]]]",
          "/c:10",
          "/rd:true",
          "/f:xml"};
}

// Gives one list per event, in output order. The text after the last closing tag counts as a piece
// too, so empty output yields one empty list.
std::vector<std::vector<std::string>> event_data_values(std::string_view output) {
  std::vector<std::vector<std::string>> events;
  size_t start = 0;
  for (;;) {
    size_t end = output.find("</Event>", start);
    std::string_view piece = output.substr(start, end == std::string_view::npos ? output.npos : end - start);
    std::vector<std::string> values;
    size_t pos = 0;
    for (;;) {
      size_t open = piece.find("<Data", pos);
      if (open == std::string_view::npos) break;
      size_t gt = piece.find('>', open);
      if (gt == std::string_view::npos) break;
      // A self-closing element still adds an empty value, because callers find fields by position.
      if (piece[gt - 1] == '/') {
        values.emplace_back();
        pos = gt + 1;
        continue;
      }
      size_t close = piece.find("</Data>", gt + 1);
      if (close == std::string_view::npos) break;
      values.push_back(unescape_xml(piece.substr(gt + 1, close - gt - 1)));
      pos = close;
    }
    events.push_back(std::move(values));
    if (end == std::string_view::npos) break;
    start = end + 8;
  }
  return events;
}

// Reports the first event whose value 0 is cs2.exe. The pid does not filter: a different one in
// value 8 only adds the suffix, and an unreadable one adds nothing. Missing values print as "?".
std::string crash_line_for(std::string_view output, uint32_t pid) {
  for (const auto& v : event_data_values(output)) {
    if (v.empty() || !paths::iequals_ascii(v[0], "cs2.exe")) continue;
    auto at = [&](size_t i) { return i < v.size() ? v[i] : std::string("?"); };
    std::string suffix;
    if (auto event_pid = parse_hex_u32(at(8)); event_pid && *event_pid != pid)
      suffix = " (event is for an earlier cs2 process)";
    return fmt::format(
        "crash module={} moduleVersion={} exception=0x{} offset=0x{} modulePath=\"{}\"{}", at(3),
        at(4), 6 < v.size() ? strip_0x(v[6]) : std::string("?"),
        7 < v.size() ? strip_0x(v[7]) : std::string("?"), at(11),
        suffix);
  }
  return "crash event: no Windows 'Application Error' for cs2.exe in the last 5 min";
}

void report_crash_event(uint32_t pid, const DiagEnv& env) {
  env.sleep(std::chrono::seconds(4));
  QueryResult q = run_event_query(env);
  if (!q.started || !q.error.empty()) {
    env.log("cs2", fmt::format("crash event: wevtutil failed: {}", q.error));
    return;
  }
  env.log("cs2", crash_line_for(utf8_lossy(q.out), pid));
}

// Starts at the launch size, but at most 65536 bytes back. With 100000 bytes now, a launch size of
// 90000 is used as is, while 10000 gives 34464. A file smaller than at launch was cut or replaced,
// so the old size means nothing.
uint64_t console_start_offset(uint64_t size_now, uint64_t size_at_launch) {
  uint64_t floor = size_now < kConsoleWindow ? 0 : size_now - kConsoleWindow;
  if (size_now < size_at_launch || size_at_launch < floor) return floor;
  return size_at_launch;
}

std::vector<std::string> console_tail_lines(std::string_view bytes) {
  std::string text = utf8_lossy(bytes);
  std::vector<std::string_view> kept;
  for (std::string_view line : split_lines(text))
    if (!trim(line).empty()) kept.push_back(line);
  // Blank lines are already gone, so 45 kept lines start at index 15 and give 30 with text.
  size_t from = kept.size() > kConsoleLines ? kept.size() - kConsoleLines : 0;
  std::vector<std::string> out;
  for (size_t i = from; i < kept.size(); ++i) out.emplace_back(first_chars(kept[i], kLineChars));
  return out;
}

void report_console_tail(const LaunchSnapshot& snap, const DiagEnv& env) {
  if (!snap.console_log_path) return;
  const std::string& path = *snap.console_log_path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    env.log("cs2-console", "console.log not found (game never got far enough to write it)");
    return;
  }
  auto mtime = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  // A file last written before the launch holds an earlier run's output.
  if (to_file_time(mtime) < snap.launch_time) {
    env.log("cs2-console", "console.log not written during this launch");
    return;
  }
  uint64_t start = console_start_offset(static_cast<uint64_t>(st.st_size), snap.console_size_at_launch);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    env.log("cs2-console", fmt::format("read failed: {}", std::strerror(errno)));
    return;
  }
  std::string bytes;
  if (::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0) {
    env.log("cs2-console", fmt::format("read failed: {}", std::strerror(errno)));
    ::close(fd);
    return;
  }
  char buf[16384];
  // Reads to the end of the file, not to the size seen by stat, so lines added since then are
  // included.
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      env.log("cs2-console", fmt::format("read failed: {}", std::strerror(errno)));
      ::close(fd);
      return;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  auto lines = console_tail_lines(bytes);
  env.log("cs2-console", fmt::format("last {} line(s):", lines.size()));
  for (const auto& l : lines) env.log("cs2-console", l);
}

}  // namespace mokrel

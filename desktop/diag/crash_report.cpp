/*
 * Produces log lines about a game run from two sources: the Windows Application event log, queried
 * through wevtutil, and the end of console.log. Each report function gathers its input, hands it
 * to functions that work on text or numbers alone, and logs the result through DiagEnv. Failed
 * queries and reads also end as a log line, but a launch without a console path reports nothing.
 * The event XML is searched as plain text, not parsed, and the two reports share no state.
 */
#include "diag/crash_report.hpp"

#include <fmt/format.h>

#include <cstring>

#include "platform/file_read.hpp"
#include "platform/path_utf8.hpp"
#include "platform/process.hpp"
#include "text/path_text.hpp"
#include "text/text_file.hpp"

namespace mokrel {
namespace {

constexpr uint64_t kConsoleWindow = 65536;
constexpr size_t kConsoleLines = 30;
constexpr size_t kLineChars = 300;

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    // Steps past the inserted text so that it is not searched again.
    at += to.size();
  }
}

std::string strip_0x(std::string s) {
  while (s.rfind("0x", 0) == 0) s.erase(0, 2);
  return s;
}

std::optional<uint32_t> parse_hex_u32(std::string s) {
  s = strip_0x(std::move(s));
  size_t i = 0;
  if (i < s.size() && s[i] == '+') ++i;
  if (i == s.size()) return std::nullopt;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    v = v * 16 + static_cast<uint64_t>(d);
    // Checked per digit, so v stays below 2^32 and the next multiplication by 16 fits in 64 bits.
    // "0x1a2c" gives 6700.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// The first `n` characters (code points) of UTF-8 text.
std::string_view first_chars(std::string_view s, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so a cut falls just
    // before a character's first byte and never inside one.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == n) return s.substr(0, i);
    ++chars;
  }
  return s;
}

bool contains_icase(std::string_view text, std::string_view word) {
  for (size_t i = 0; i + word.size() <= text.size(); ++i)
    if (paths::iequals_ascii(text.substr(i, word.size()), word)) return true;
  return false;
}

// An event's values as one line: each value's lines joined with " | ", empty lines dropped,
// cut at kEventTextChars characters.
constexpr size_t kEventTextChars = 1500;
std::string rendered_event_text(const std::vector<std::string>& values) {
  std::string out;
  for (const auto& value : values)
    for (std::string_view line : split_lines(value)) {
      std::string_view t = trim(line);
      if (t.empty()) continue;
      if (!out.empty()) out += " | ";
      out += t;
    }
  std::string_view cut = first_chars(out, kEventTextChars);
  return cut.size() < out.size() ? std::string(cut) + "…" : out;
}

}  // namespace

std::string unescape_xml(std::string_view text) {
  std::string s(text);
  replace_all(s, "&lt;", "<");
  replace_all(s, "&gt;", ">");
  replace_all(s, "&quot;", "\"");
  replace_all(s, "&apos;", "'");
  // Has to come last: "&amp;lt;" stands for the text "&lt;", and replacing the ampersand first
  // would turn it into "<".
  replace_all(s, "&amp;", "&");
  return s;
}

std::vector<std::string> event_query_args() {
  // The filter takes events at most 300000 ms (5 minutes) old, the span that crash_line_for's
  // final message states. /rd:true puts the newest first and /c:10 limits the count.
  return {"qe",
          "Application",
          "/q:*[System[Provider[@Name='Application Error'] and TimeCreated[timediff(@SystemTime) "
          "<= 300000]]]",
          "/c:10",
          "/rd:true",
          "/f:xml"};
}

std::vector<std::vector<std::string>> event_data_values(std::string_view output) {
  std::vector<std::vector<std::string>> events;
  size_t start = 0;
  for (;;) {
    size_t end = output.find("</Event>", start);
    std::string_view piece =
        output.substr(start, end == std::string_view::npos ? output.npos : end - start);
    std::vector<std::string> values;
    size_t pos = 0;
    for (;;) {
      size_t open = piece.find("<Data", pos);
      if (open == std::string_view::npos) break;
      size_t gt = piece.find('>', open);
      if (gt == std::string_view::npos) break;
      // A self-closing element still adds an empty value, because crash_line_for reads the values
      // by position and a gap would shift all later ones.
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
    // The text after the last closing tag is a piece too, so the result ends with a usually empty
    // list, and empty output gives one such list.
    events.push_back(std::move(values));
    if (end == std::string_view::npos) break;
    start = end + 8;
  }
  return events;
}

std::string crash_line_for(std::string_view output, uint32_t pid) {
  for (const auto& v : event_data_values(output)) {
    if (v.empty()) continue;
    if (!paths::iequals_ascii(v[0], "cs2.exe")) {
      // Not the named form, yet about the game (the rendered message some systems store):
      // found, and passed on as it reads.
      std::string text = rendered_event_text(v);
      if (contains_icase(text, "cs2.exe"))
        return "crash event: an 'Application Error' for cs2.exe was found but not in a form "
               "that can be read: " +
               text;
      continue;
    }
    // An event with fewer values than expected still gives a line, with "?" for what is absent. A
    // "?" in place of the process id does not parse, so no suffix is added then.
    auto at = [&](size_t i) { return i < v.size() ? v[i] : std::string("?"); };
    std::string suffix;
    if (auto event_pid = parse_hex_u32(at(8)); event_pid && *event_pid != pid)
      suffix = " (event is for an earlier cs2 process)";
    return fmt::format(
        "crash module={} moduleVersion={} exception=0x{} offset=0x{} modulePath=\"{}\"{}", at(3),
        at(4), 6 < v.size() ? strip_0x(v[6]) : std::string("?"),
        7 < v.size() ? strip_0x(v[7]) : std::string("?"), at(11), suffix);
  }
  return "crash event: no Windows 'Application Error' for cs2.exe in the last 5 min";
}

void report_crash_event(uint32_t pid, const DiagEnv& env) {
  // The wait comes before the query, so an event that Windows records within these seconds is
  // still found.
  env.sleep(std::chrono::seconds(4));
  platform::SpawnOptions o;
  o.program = "wevtutil";  // from PATH, with an argument vector
  o.args = event_query_args();
  o.no_window = true;
  auto q = platform::run_captured(o, env.event_query_limit);
  if (!q) {
    env.log("cs2", fmt::format("crash event: wevtutil failed: {}", q.error()));
    return;
  }
  env.log("cs2", crash_line_for(utf8_lossy(q->out), pid));
}

uint64_t console_start_offset(uint64_t size_now, uint64_t size_at_launch) {
  uint64_t floor = size_now < kConsoleWindow ? 0 : size_now - kConsoleWindow;
  // Starts at the size seen at launch, but reads back no more than 65536 bytes. With 100000 bytes
  // now the floor is 34464: a launch size of 50000 is used as it is, 10000 is raised to 34464. A
  // file smaller than at launch was rewritten, so the old size means nothing.
  if (size_now < size_at_launch || size_at_launch < floor) return floor;
  return size_at_launch;
}

std::vector<std::string> console_tail_lines(std::string_view bytes) {
  std::string text = utf8_lossy(bytes);
  // These views point into text, so the chosen lines are copied into out before it goes away.
  std::vector<std::string_view> kept;
  for (std::string_view line : split_lines(text))
    if (!trim(line).empty()) kept.push_back(line);
  size_t from = kept.size() > kConsoleLines ? kept.size() - kConsoleLines : 0;
  std::vector<std::string> out;
  for (size_t i = from; i < kept.size(); ++i) out.emplace_back(first_chars(kept[i], kLineChars));
  return out;
}

void report_console_tail(const LaunchSnapshot& snap, const DiagEnv& env) {
  if (!snap.console_log_path) return;
  const std::string& path = *snap.console_log_path;
  auto path_on_disk = platform::path_from_utf8(path);
  auto st = platform::stat_file(path_on_disk);
  if (!st) {
    env.log("cs2-console", "console.log not found (game never got far enough to write it)");
    return;
  }
  // An older write time means the content is from an earlier run and would mislead here.
  if (st->write_time < snap.launch_time) {
    env.log("cs2-console", "console.log not written during this launch");
    return;
  }
  uint64_t start = console_start_offset(st->size, snap.console_size_at_launch);
  auto read = platform::read_file_from(path_on_disk, start);
  if (!read) {
    env.log("cs2-console", fmt::format("read failed: {}", read.error()));
    return;
  }
  const std::string& bytes = *read;
  auto lines = console_tail_lines(bytes);
  env.log("cs2-console", fmt::format("last {} line(s):", lines.size()));
  for (const auto& l : lines) env.log("cs2-console", l);
}

}  // namespace mokrel

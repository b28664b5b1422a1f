#include "diag/crash_report.hpp"

#include <gtest/gtest.h>

#include "diag/fake_diag_env.hpp"
#include "test_support.hpp"
#include "text/text_file.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::pair<std::string, std::string>>;
using testing::TempDir;
using testing::write_file;

std::string real_explorer_event() {
  return testing::read_file(
      testing::fixture("windows/wer-1000.named-data.win11-22h2.explorer.xml"));
}

// An Application Error event for cs2.exe with the values of the recorded crash message.
std::string cs2_event(const std::string& pid_hex = "0x1C04", const std::string& app = "cs2.exe") {
  // Position is what counts: the crash line is built from value 3 (module), 4 (its version), 6
  // (exception), 7 (offset), 8 (process id) and 11 (module path), so neither array may be
  // reordered alone.
  const char* names[] = {
      "AppName",         "AppVersion",    "AppTimeStamp",      "ModuleName", "ModuleVersion",
      "ModuleTimeStamp", "ExceptionCode", "FaultingOffset",    "ProcessId",  "ProcessCreationTime",
      "AppPath",         "ModulePath",    "IntegratorReportId"};
  std::string values[] = {
      app,
      "0.0.0.0",
      "68c8f81a",
      "soundsystem.dll",
      "0.0.0.0",
      "68e44b8b",
      "c0000005",
      "00000000000dbc4e",
      pid_hex,
      "0x1DC372318F6433E",
      "Z:\\steam\\steamapps\\common\\Counter-Strike Global Offensive\\game\\bin\\win64\\cs2.exe",
      "Z:\\steam\\steamapps\\common\\Counter-Strike Global "
      "Offensive\\game\\bin\\win64\\soundsystem.dll",
      "d654d1cd-cc80-4ce2-ad30-1e6775b30d14"};
  std::string x =
      "<Event xmlns=\"http://schemas.microsoft.com/win/2004/08/events/event\"><System>"
      "<Provider Name=\"Application Error\" /></System><EventData>";
  // The 13 has to match the length of both arrays; a field added to one needs the other and this
  // bound changed too.
  for (int i = 0; i < 13; ++i)
    x += std::string("<Data Name=\"") + names[i] + "\">" + values[i] + "</Data>";
  return x + "</EventData></Event>";
}

TEST(CrashEvent, DataValuesOfTheRealEvent) {
  auto events = event_data_values(real_explorer_event());
  ASSERT_EQ(events.size(), 2u);  // the event, and the text after its end tag
  ASSERT_EQ(events[0].size(), 13u);
  EXPECT_EQ(events[0][0], "explorer.exe");
  EXPECT_EQ(events[0][3], "Windows.UI.Xaml.dll");
  EXPECT_EQ(events[0][6], "c000027b");
  EXPECT_EQ(events[0][8], "0xd60");
  EXPECT_EQ(events[0][11], "C:\\Windows\\System32\\Windows.UI.Xaml.dll");
  EXPECT_TRUE(events[1].empty());
  // Not the game's: no qualifying event.
  EXPECT_EQ(crash_line_for(real_explorer_event(), 4242),
            "crash event: no Windows 'Application Error' for cs2.exe in the last 5 min");
}

TEST(CrashEvent, LineForTheNewestGameEvent) {
  const std::string module_path =
      "Z:\\steam\\steamapps\\common\\Counter-Strike Global "
      "Offensive\\game\\bin\\win64\\soundsystem.dll";
  // Newest first: another program's crash, then the game's (CS2.EXE), then an older one.
  std::string out =
      real_explorer_event() + "\r\n" + cs2_event("0x1C04", "CS2.EXE") + cs2_event("0x1");
  // The wanted event has process id 0x1C04, which is 7172. Had the older 0x1 event been picked,
  // the ids would differ and the line would end with the earlier-process note, so the bare ending
  // shows that the newest match was taken.
  EXPECT_EQ(crash_line_for(out, 0x1C04),
            "crash module=soundsystem.dll moduleVersion=0.0.0.0 exception=0xc0000005 "
            "offset=0x00000000000dbc4e modulePath=\"" +
                module_path + "\"");
  // 4242 is not 7172, so the same event is still reported, now with the note.
  EXPECT_EQ(crash_line_for(out, 4242),
            "crash module=soundsystem.dll moduleVersion=0.0.0.0 exception=0xc0000005 "
            "offset=0x00000000000dbc4e modulePath=\"" +
                module_path + "\" (event is for an earlier cs2 process)");
  // Without a usable id there is nothing to compare, so no note is added. The last value is 2^32,
  // one more than a uint32_t can hold.
  for (const char* unreadable : {"zz", "", "0x100000000"})
    EXPECT_EQ(crash_line_for(cs2_event(unreadable), 1).find("earlier"), std::string::npos)
        << unreadable;
  // A leading plus sign is still read as hex: 0x1a2c is 6700, which differs from 4242 and brings
  // the note.
  EXPECT_NE(crash_line_for(cs2_event("+1a2c"), 4242).find("earlier"), std::string::npos);
  // 0x1092 is 4242, so an id with a doubled prefix gives no note here.
  EXPECT_EQ(crash_line_for(cs2_event("0x0x1092"), 4242).find("earlier"), std::string::npos);

  // Prefixed values lose their prefix; entities, empty elements and short events.
  std::string odd =
      "<Data>cs2.exe</Data><Data/><Data Name=\"x\" /><Data>&lt;frame&gt;</Data>"
      "<Data>&amp;lt;1</Data><Data>5</Data><Data>0x0xc0000409</Data><Data>0x12</Data>"
      "<Data>0x10</Data></Event>";
  // Counting from 0, the two empty elements fill positions 1 and 2, which puts <frame> at 3, the
  // exception at 6 and 0x10 (16, the pid asked for) at 8. Dropping empty elements would shift
  // every later field. The list ends at 8, so the module path at 11 becomes "?".
  EXPECT_EQ(
      crash_line_for(odd, 16),
      "crash module=<frame> moduleVersion=&lt;1 exception=0xc0000409 offset=0x12 modulePath=\"?\"");
  // Decoding amp last keeps the doubly escaped text at one level: &amp;amp; becomes &amp; and is
  // not decoded again.
  EXPECT_EQ(unescape_xml("&quot;a&apos; &amp;amp; &lt;&gt;"), "\"a' &amp; <>");
}

TEST(CrashEvent, RenderedMessageIsFoundButUnreadable) {
  // The recorded message of a game crash, stored as one unnamed value as older systems keep it.
  std::string message =
      testing::read_file(testing::fixture("windows/wer-1000.cs2.rendered-message.soundsystem.txt"));
  // The whole message sits in a single Data element, so there are no positions to read fields from
  // and the text itself has to show which program crashed.
  std::string rendered =
      "<Event xmlns=\"http://schemas.microsoft.com/win/2004/08/events/event\"><System>"
      "<Provider Name=\"Application Error\" /></System><EventData><Data>" +
      message + "</Data></EventData></Event>";
  std::string line = crash_line_for(real_explorer_event() + rendered, 0x1C04);
  EXPECT_EQ(line.rfind("crash event: an 'Application Error' for cs2.exe was found but not in a "
                       "form that can be read: Faulting application name: cs2.exe, version: "
                       "0.0.0.0, time stamp: 0x68c8f81a | Faulting module name: soundsystem.dll",
                       0),
            0u)
      << line;
  EXPECT_NE(line.find("| Exception code: 0xc0000005 | Fault offset: 0x00000000000dbc4e |"),
            std::string::npos);
  // One failure must stay one log line, so the line breaks of the message appear as " | " instead.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // The named form still wins when it comes first, and a rendered message of another program
  // is not the game's.
  EXPECT_EQ(crash_line_for(cs2_event() + rendered, 0x1C04).rfind("crash module=soundsystem.dll", 0),
            0u);
  std::string other = rendered;
  // Both names are 7 characters long, and the replacement does not contain the searched text, so
  // the loop ends.
  for (auto at = other.find("cs2.exe"); at != std::string::npos; at = other.find("cs2.exe"))
    other.replace(at, 7, "app.exe");
  EXPECT_EQ(crash_line_for(other, 1),
            "crash event: no Windows 'Application Error' for cs2.exe in the last 5 min");
}

// Puts a shell script named wevtutil first on PATH. The script writes its arguments to a file, one
// per line, runs the optional extra commands and then prints the prepared XML. `bin` has to be
// declared before `path`, whose initializer uses it, and the system folders stay on PATH so that
// the script finds cat.
struct FakeEventLog {
  TempDir bin;
  testing::ScopedEnv path{"PATH", bin.str() + ":/usr/bin:/bin"};
  FakeEventLog(const std::string& output, const std::string& extra = "") {
    write_file(bin / "events.xml", output);
    write_file(bin / "wevtutil", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (bin / "args").string() +
                                     "\"\n" + extra + "cat \"" + (bin / "events.xml").string() +
                                     "\"\n");
    // The script has to be executable, or it could not be started as a program.
    fs::permissions(bin / "wevtutil", fs::perms::owner_all);
  }
  std::string args() { return testing::read_file(bin / "args"); }
};

TEST(CrashEvent, ThroughTheQueryToolOnPath) {
  FakeEventLog tool(real_explorer_event() + cs2_event());
  testing::FakeDiag d;
  report_crash_event(0x1C04, d.env());
  ASSERT_EQ(d.lines().size(), 1u);
  EXPECT_EQ(d.lines()[0].first, "cs2");
  EXPECT_EQ(d.lines()[0].second.rfind("crash module=soundsystem.dll ", 0), 0u);
  EXPECT_EQ(d.times()[0], 4);  // after the pause
  // 300000 ms is the 5 minutes named in the "last 5 min" message, so the two must change together.
  // At most 10 events are asked for, newest first, which is the order the parser relies on.
  EXPECT_EQ(tool.args(),
            "qe\nApplication\n/q:*[System[Provider[@Name='Application Error'] and "
            "TimeCreated[timediff(@SystemTime) <= 300000]]]\n/c:10\n/rd:true\n/f:xml\n");

  // This replaces PATH while the first tool is still in scope, so the second report runs the
  // script that prints nothing.
  FakeEventLog empty("");
  testing::FakeDiag e;
  report_crash_event(1, e.env());
  EXPECT_EQ(e.lines(),
            (Lines{{"cs2",
                    "crash event: no Windows 'Application Error' for cs2.exe in the last 5 min"}}));
}

TEST(CrashEvent, MissingOrHangingQueryTool) {
  {
    TempDir empty;
    // PATH holds only an empty folder, so the tool cannot be found and the failure itself has to
    // become the log line.
    testing::ScopedEnv path("PATH", empty.str());
    testing::FakeDiag d;
    report_crash_event(1, d.env());
    ASSERT_EQ(d.lines().size(), 1u);
    EXPECT_EQ(d.lines()[0].second.rfind("crash event: wevtutil failed: ", 0), 0u)
        << d.lines()[0].second;
  }
  // With exec the shell turns into sleep, so cat is never reached and no event is printed.
  FakeEventLog hangs(cs2_event(), "exec sleep 30\n");
  testing::FakeDiag d;
  DiagEnv env = d.env();
  env.event_query_limit = std::chrono::milliseconds(200);
  auto t0 = std::chrono::steady_clock::now();
  report_crash_event(1, env);
  // 10 s lies between the 200 ms limit and the 30 s sleep: enough slack for a slow machine, yet
  // proof that the tool was not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(d.lines(), (Lines{{"cs2", "crash event: wevtutil failed: timed out after 200 ms"}}));
}

TEST(ConsoleTail, StartOffset) {
  const uint64_t K = 1024;
  struct Case {
    uint64_t now, at_launch, start;
  } cases[] = {
      {30 * K, 10 * K, 10 * K},    // what was written since the launch
      {200 * K, 10 * K, 136 * K},  // more than 64 KiB since: only the last 64 KiB
      {50 * K, 200 * K, 0},        // cut or replaced: the whole (small) file
      {100 * K, 200 * K, 36 * K},  // cut but still large: its last 64 KiB
      {64 * K, 0, 0},
  };
  // The start is the launch size, or 0 if the file is now smaller than that, raised where needed
  // to 64 KiB before the end: 200 - 64 = 136 and 100 - 64 = 36. A file of exactly 64 KiB is read
  // whole.
  for (const auto& c : cases) EXPECT_EQ(console_start_offset(c.now, c.at_launch), c.start) << c.now;
}

TEST(ConsoleTail, LinesKeptAndCut) {
  std::string text;
  // Odd lines end in CRLF and even ones in LF, each followed by a line of blanks only. Of the 45
  // real lines the last 30 remain, which starts them at 45 - 30 + 1 = 16.
  for (int i = 1; i <= 45; ++i)
    text += "line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n") + " \t\n";
  auto lines = console_tail_lines(text);
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines.front(), "line 16");
  EXPECT_EQ(lines.back(), "line 45");
  EXPECT_TRUE(console_tail_lines("\n \n\r\n").empty());
  std::string longline = "  " + std::string(200, 'a') + std::string(300, 'b');
  auto one = console_tail_lines(longline);
  ASSERT_EQ(one.size(), 1u);
  // The two leading blanks count towards the limit: 2 + 200 + 98 = 300.
  EXPECT_EQ(one[0], "  " + std::string(200, 'a') + std::string(98, 'b'));  // leading blanks kept
  auto wide =
      console_tail_lines(std::string(400, '\0').replace(0, 400, 400, 'x').insert(0, "\xC3\xA9"));
  // The two-byte first character counts as one of the 300, leaving room for 299 x and giving 301
  // bytes.
  EXPECT_EQ(wide[0].size(), 2u + 299u);  // characters, not bytes
  // A byte that is not valid UTF-8 becomes U+FFFD, which takes three bytes.
  EXPECT_EQ(console_tail_lines("bad \xFF byte")[0], "bad \xEF\xBF\xBD byte");
}

TEST(ConsoleTail, RealConsoleLinesWrittenDuringTheLaunch) {
  TempDir t;
  std::string path = (t / "console.log").string();
  testing::FakeDiag d;
  LaunchSnapshot snap;
  snap.console_log_path = path;
  report_console_tail(snap, d.env());
  EXPECT_EQ(
      d.lines(),
      (Lines{{"cs2-console", "console.log not found (game never got far enough to write it)"}}));

  std::string earlier =
      testing::read_file(testing::fixture("logs/cs2-console.client.timestamped-con-logfile.log"));
  write_file(path, earlier);
  // The file was last written an hour ago and the launch is set to one minute ago, so its lines
  // belong to an earlier run.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  snap.console_size_at_launch = earlier.size();
  snap.launch_time = to_file_time(std::chrono::system_clock::now() - std::chrono::minutes(1));
  testing::FakeDiag stale;
  report_console_tail(snap, stale.env());
  EXPECT_EQ(stale.lines(), (Lines{{"cs2-console", "console.log not written during this launch"}}));

  std::string run = testing::read_file(
      testing::fixture("logs/cs2-console.client.ingame-to-mainmenu-and-cfg-exec-errors.log"));
  // Rewriting the file renews its write time, and the size recorded at launch makes reading begin
  // exactly where `run` starts.
  write_file(path, earlier + run);
  testing::FakeDiag fresh;
  report_console_tail(snap, fresh.env());
  Lines want;
  // No cutting is done here, so the fixture must keep to 30 non-blank lines of at most 300
  // characters for this list to match.
  for (std::string_view l : split_lines(run))
    if (!trim(l).empty()) want.emplace_back("cs2-console", std::string(l));
  want.insert(want.begin(), {"cs2-console", "last " + std::to_string(want.size()) + " line(s):"});
  EXPECT_EQ(fresh.lines(), want);
  EXPECT_EQ(fresh.lines()[1].second,
            "ChangeGameUIState: CSGO_GAME_UI_STATE_INGAME -> CSGO_GAME_UI_STATE_MAINMENU");

  // Only blank lines written: the header with 0.
  write_file(path, earlier + "\n\n   \n");
  testing::FakeDiag blank;
  report_console_tail(snap, blank.env());
  EXPECT_EQ(blank.lines(), (Lines{{"cs2-console", "last 0 line(s):"}}));
}

}  // namespace
}  // namespace mokrel

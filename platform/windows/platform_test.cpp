// The Windows platform layer against the real system calls (run under wine here).
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/atomic_file.hpp"
#include "platform/file_read.hpp"
#include "platform/folders.hpp"
#include "platform/machine_id.hpp"
#include "platform/path_utf8.hpp"
#include "platform/proc_snapshot.hpp"
#include "platform/process.hpp"
#include "platform/win32/hotkey.hpp"
#include "platform/win32/registry.hpp"
#include "platform/win32/wide.hpp"

namespace mokrel::platform {
namespace {

using namespace win32;

// The helper program the spawn tests start; it must lie beside the test executable.
std::filesystem::path probe() { return executable_dir() / "argv_probe.exe"; }

// Gives an empty folder: the process id keeps parallel runs apart, and leftovers under the same
// name are removed first.
std::filesystem::path temp_dir(const char* tag) {
  auto d = std::filesystem::temp_directory_path() /
           (std::string("mokrel-") + tag + "-" + std::to_string(::GetCurrentProcessId()));
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Reads until _read returns 0 at the end or -1 on an error, so a failed read looks like the end.
std::string read_fd(int fd) {
  std::string out;
  char buf[256];
  int n;
  while ((n = ::_read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// The arguments one probe run recorded, the program's own name left out.
std::vector<std::string> recorded_args(const std::string& record) {
  std::vector<std::string> out;
  size_t start = 0;
  // Each argument ends in a zero byte and a line feed ends the run. The record probe, 0, a, 0, 0,
  // line feed gives probe, a and an empty argument, and the first is dropped below. An argument
  // with a line feed in it would end the run too early.
  for (size_t i = 0; i < record.size() && record[i] != '\n'; ++i) {
    if (record[i] == '\0') {
      out.push_back(record.substr(start, i - start));
      start = i + 1;
    }
  }
  if (!out.empty()) out.erase(out.begin());
  return out;
}

TEST(Wide, RoundTripsAndReplacesInvalidInput) {
  EXPECT_EQ(to_wide("caf\xC3\xA9 \xF0\x9F\x98\x80"), L"caf\u00e9 \U0001F600");
  EXPECT_EQ(from_wide(L"caf\u00e9 \U0001F600"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  // The literal is split because b is a hex digit and would join the \xFF escape.
  EXPECT_EQ(to_wide("a\xFF"
                    "b"),
            L"a\uFFFD"
            L"b");
  EXPECT_EQ(from_wide(std::wstring(1, wchar_t(0xD800)) + L"x"), "\xEF\xBF\xBDx");  // lone surrogate
  EXPECT_EQ(to_wide(""), L"");
  // Our paths travel as UTF-8 text, which a plain narrow path would read in the ANSI code page.
  EXPECT_EQ(path_from_utf8("C:\\caf\xC3\xA9").wstring(), L"C:\\caf\u00e9");
  EXPECT_EQ(path_to_utf8(std::filesystem::path(L"C:\\caf\u00e9")), "C:\\caf\xC3\xA9");
  EXPECT_FALSE(error_text(ERROR_FILE_NOT_FOUND).empty());
}

TEST(Folders, KnownFoldersAndDriveRoots) {
  auto roaming = roaming_app_data(), local = local_app_data(), profile = user_profile();
  ASSERT_TRUE(roaming && local && profile);
  EXPECT_TRUE(std::filesystem::is_directory(*profile)) << profile->string();
  EXPECT_NE(*roaming, *local);
  // Both application-data folders live in the profile.
  EXPECT_EQ(roaming->wstring().rfind(profile->wstring(), 0), 0u) << roaming->string();
  // rfind from position 0 can only match at the start, so 0 means the path begins with the
  // profile's.
  EXPECT_EQ(local->wstring().rfind(profile->wstring(), 0), 0u) << local->string();
  // Ties the test to the executable's file name; renaming the target breaks it.
  EXPECT_EQ(executable_path().filename(), "platform_test.exe");
  std::vector<std::filesystem::path> want = {"C:\\", "D:\\", "E:\\"};
  EXPECT_EQ(drive_roots(), want);
}

TEST(Registry, ReadsStringsFromEitherViewAndNothingElse) {
  const char* key = "Software\\MokrelPlatformTest";
  // Clears what an aborted run may have left; it has to succeed when there is no key, too.
  ASSERT_TRUE(delete_registry_tree(RegistryRoot::CurrentUser, key));
  ASSERT_TRUE(write_registry_string(RegistryRoot::CurrentUser, key, "SteamPath",
                                    "c:/program files (x86)/steam"));
  ASSERT_TRUE(write_registry_string(RegistryRoot::CurrentUser, key, "Name",
                                    "Gr\xC3\xBC\xC3\x9F"
                                    "e"));
  ASSERT_TRUE(write_registry_dword(RegistryRoot::CurrentUser, key, "Number", 7));
  const char* lm = "SOFTWARE\\MokrelPlatformTest";
  // Writing under the local-machine hive needs administrator rights, so this part fails without
  // them.
  ASSERT_TRUE(delete_registry_tree(RegistryRoot::LocalMachine, lm, RegistryBits::View32));
  ASSERT_TRUE(write_registry_string(RegistryRoot::LocalMachine, lm, "InstallPath", "D:\\Steam",
                                    RegistryBits::View32));

  Win32RegistryView reg;
  EXPECT_EQ(reg.read_string(RegistryRoot::CurrentUser, key, "SteamPath"),
            "c:/program files (x86)/steam");
  EXPECT_EQ(reg.read_string(RegistryRoot::CurrentUser, key, "Name"),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  EXPECT_EQ(reg.read_string(RegistryRoot::CurrentUser, key, "Number"),
            std::nullopt);  // not a string
  EXPECT_EQ(reg.read_string(RegistryRoot::CurrentUser, key, "Missing"), std::nullopt);
  EXPECT_EQ(reg.read_string(RegistryRoot::CurrentUser, "Software\\MokrelNoSuchKey", "SteamPath"),
            std::nullopt);
  // Written only in the 32-bit view, found through it.
  EXPECT_EQ(reg.read_string(RegistryRoot::LocalMachine, lm, "InstallPath"), "D:\\Steam");

  EXPECT_TRUE(delete_registry_tree(RegistryRoot::CurrentUser, key));
  EXPECT_TRUE(delete_registry_tree(RegistryRoot::LocalMachine, lm, RegistryBits::View32));
  // Shows that the tree delete removed the values, not just that it reported success.
  EXPECT_EQ(reg.read_string(RegistryRoot::CurrentUser, key, "SteamPath"), std::nullopt);
}

TEST(MachineId, ComesFromTheRegistry) {
  auto guid = machine_guid();
  ASSERT_TRUE(guid) << guid.error();
  EXPECT_EQ(guid->size(), 36u) << *guid;  // 8-4-4-4-12
  EXPECT_EQ(guid->at(8), '-');
}

TEST(Spawn, ArgumentsArriveAsGivenThroughTheCommandLine) {
  auto dir = temp_dir("spawn");
  auto rec = dir / "argv.bin";
  // Covers what command-line quoting can spoil: spaces, an empty argument, quotes, a tab,
  // non-ASCII text. Backslashes count as escapes only before a quote, so the one ending "dir
  // with\" must be doubled once the argument is quoted for its space, while the one in "trailing\"
  // needs no change.
  std::vector<std::string> args = {
      "-cmdLine",   "-insecure -w 1920 +exec mokrel_mirv",
      "",           "C:\\Program Files\\Game\\cs2.exe",
      "say \"hi\"", "trailing\\",
      "dir with\\", "a\\\\\"b",
      "tab\there",  "caf\xC3\xA9",
  };
  SpawnOptions o;
  o.program = probe().string();
  o.args = args;
  o.env = {{"MOKREL_PROBE_OUT", rec.string()}};
  o.no_window = true;
  auto c = spawn(o);
  ASSERT_TRUE(c) << c.error();
  auto st = c->wait();
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(st->code, 0);
  EXPECT_EQ(recorded_args(read_file(rec)), args);
  std::filesystem::remove_all(dir);
}

TEST(Spawn, CapturesOutputAndReadsRealExitCodes) {
  // Includes a code above 0x7FFFFFFF, hence the comparison as uint32_t below: 0xC0000005 is
  // negative as a 32-bit int.
  for (uint32_t code : {0u, 3u, 0xC0000005u, 0x40010004u}) {
    SpawnOptions o;
    o.program = probe().string();
    o.args = {"x"};
    o.env = {{"MOKREL_PROBE_EXIT", std::to_string(code)}};
    o.capture_output = true;
    auto c = spawn(o);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(read_fd(c->stdout_fd()), "argc=2\r\n");  // the C runtime writes text mode
    // Read only after stdout has ended; that works because the probe writes too little to fill a
    // pipe.
    EXPECT_EQ(read_fd(c->stderr_fd()), "probe done\r\n");
    auto st = c->wait();
    ASSERT_TRUE(st);
    EXPECT_EQ(static_cast<uint32_t>(*st->code), code);
  }
  // A bad full path and a bare name that has to be searched for must both fail in spawn itself.
  EXPECT_FALSE(spawn({.program = "C:\\nonexistent\\mokrel-nothing.exe"}));
  EXPECT_FALSE(spawn({.program = "mokrel-surely-not-on-path"}));
}

TEST(Spawn, RunCapturedReadsBothOutputsOrStopsAtTheLimit) {
  SpawnOptions o;
  o.program = probe().string();
  o.args = {"a b"};
  o.env = {{"MOKREL_PROBE_EXIT", "0xC0000135"}};
  auto r = run_captured(o, std::chrono::milliseconds(20000));
  ASSERT_TRUE(r) << r.error();
  // The program's name and "a b", still one argument in spite of its space.
  EXPECT_EQ(r->out, "argc=2\r\n");
  EXPECT_EQ(r->err, "probe done\r\n");
  EXPECT_EQ(static_cast<uint32_t>(*r->status.code), 0xC0000135u);

  // Replaces the earlier environment entry; the 30 s sleep is far beyond the 300 ms limit, so only
  // the timeout can end the call soon.
  o.env = {{"MOKREL_PROBE_SLEEP_MS", "30000"}};
  auto slow = run_captured(o, std::chrono::milliseconds(300));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), "timed out after 300 ms");
  EXPECT_FALSE(
      run_captured({.program = "mokrel-surely-not-on-path"}, std::chrono::milliseconds(100)));
}

TEST(FileRead, SizeWriteTimeAndBytesFromAnOffsetWhileAWriterHoldsIt) {
  auto dir = temp_dir("fileread");
  auto f = dir / "console.log";
  // File times count 100 ns ticks, so 20000000 of them are the 2 s.
  auto before = to_file_time(std::chrono::system_clock::now()) - 20000000;  // 2 s of slack
  // The game keeps its log open for writing while we read it.
  HANDLE w = ::CreateFileW(f.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(::WriteFile(w, "first\nsecond\n", 13, &n, nullptr));
  auto st = stat_file(f);
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(st->size, 13u);
  EXPECT_GE(st->write_time, before);
  // Offset 6 skips "first" and its line feed; the other 7 of the 13 bytes remain.
  auto tail = read_file_from(f, 6);
  ASSERT_TRUE(tail) << tail.error();
  EXPECT_EQ(*tail, "second\n");
  ::CloseHandle(w);
  EXPECT_FALSE(stat_file(dir / "missing.log"));
  EXPECT_FALSE(read_file_from(dir / "missing.log", 0));
  std::filesystem::remove_all(dir);
}

TEST(Spawn, KillEndsTheChild) {
  SpawnOptions o;
  o.program = probe().string();
  o.env = {{"MOKREL_PROBE_SLEEP_MS", "30000"}};
  auto c = spawn(o);
  ASSERT_TRUE(c) << c.error();
  // No status yet, as the child sleeps for 30 s.
  EXPECT_FALSE(c->try_wait());
  EXPECT_TRUE(c->kill());
  EXPECT_FALSE(c->kill());  // nothing left to kill
}

TEST(ProcSnapshot, ListsAProcessAndWaitsForItsExitCode) {
  SpawnOptions o;
  o.program = probe().string();
  // The sleep keeps the child alive long enough to be listed and opened; it then leaves with the
  // given code.
  o.env = {{"MOKREL_PROBE_SLEEP_MS", "1500"}, {"MOKREL_PROBE_EXIT", "0xC0000409"}};
  auto c = spawn(o);
  ASSERT_TRUE(c) << c.error();
  uint32_t pid = static_cast<uint32_t>(c->pid());
  // Matched by process id, since other probes may be running under the same name.
  std::string name;
  for (const auto& e : list_processes())
    if (e.pid == pid) name = e.name;
  EXPECT_EQ(name, "argv_probe.exe");
  ProcessWait w = wait_process_exit(pid);
  EXPECT_TRUE(w.opened);
  EXPECT_EQ(w.exit_code, 0xC0000409u);
  EXPECT_FALSE(wait_process_exit(0x7FFFFFF0u).opened);  // no such process
}

TEST(AtomicFile, ReplacesAndLeavesNoTemporaryFile) {
  auto dir = temp_dir("atomic");
  auto f = dir / "settings.json";
  ASSERT_TRUE(write_file_atomic(f, "old"));
  ASSERT_TRUE(write_file_atomic(f, "new content"));
  EXPECT_EQ(read_file(f), "new content");
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
  // A temporary file left behind would make it 2.
  EXPECT_EQ(n, 1u);
  // A missing folder is not a name clash, so write_file_atomic gives up at the first attempt.
  EXPECT_FALSE(write_file_atomic(dir / "no-such-folder" / "x", "y"));
  std::filesystem::remove_all(dir);
}

TEST(Hotkeys, RegisterOnceDeliverPressesAndRemove) {
  // Atomic, because the callback sets it on the hotkey thread. Declared before keys, so that keys
  // is destroyed first and joins its thread while pressed still exists.
  std::atomic<int> pressed{0};
  HotkeyThread keys([&](int id) { pressed = id; });
  HotkeySpec combo{MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F9};
  auto added = keys.add(7, combo);
  ASSERT_TRUE(added) << added.error();
  EXPECT_FALSE(keys.add(8, combo));  // the same combination is taken
  // A key press from the input system reaches the registering thread as WM_HOTKEY.
  INPUT in[8] = {};
  WORD vks[4] = {VK_CONTROL, VK_MENU, VK_SHIFT, VK_F9};
  for (int i = 0; i < 4; ++i) {
    // Fills the array from both ends: 0 to 3 press Ctrl, Alt, Shift and F9, and 4 to 7 release
    // them in reverse order.
    in[i].type = in[7 - i].type = INPUT_KEYBOARD;
    in[i].ki.wVk = in[7 - i].ki.wVk = vks[i];
    in[7 - i].ki.dwFlags = KEYEVENTF_KEYUP;
  }
  ASSERT_EQ(::SendInput(8, in, sizeof(INPUT)), 8u);
  // Waits at most 200 times 10 ms, 2 s, for the other thread to report.
  for (int i = 0; i < 200 && pressed == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pressed, 7);
  EXPECT_TRUE(keys.remove(7));
  EXPECT_TRUE(keys.add(8, combo));  // free again
}

}  // namespace
}  // namespace mokrel::platform

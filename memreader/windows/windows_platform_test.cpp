// The Windows platform's guarded reads, modules, command line and sockets in a real process,
// and the built plovik.dll's export table.
#include "windows/windows_platform.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "testing/platform_cases.hpp"

namespace plovik {
namespace {

TEST(WindowsPlatform, GuardedReadsFailOverUnreadableMemory) {
  WindowsPlatform os;
  testing::expect_guarded_reads(os);
}

// Memory the game frees after the reader last looked at its region: the copy itself faults,
// and the fault handler turns that into false.
TEST(WindowsPlatform, MemoryFreedUnderTheReadFailsTheRead) {
  WindowsPlatform os;
  auto* mem = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, 1 << 16, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(mem, nullptr);
  std::memset(mem, 'b', 1 << 16);
  uint64_t at = reinterpret_cast<uint64_t>(mem) + 100;
  uint64_t v = 0;
  ASSERT_TRUE(os.copy(at, &v, sizeof v));
  EXPECT_EQ(v, 0x6262626262626262u);
  ASSERT_TRUE(VirtualFree(mem, 0, MEM_RELEASE));
  EXPECT_FALSE(os.copy(at, &v, sizeof v));
  char s[8];
  EXPECT_FALSE(os.copy_cstring(at, s, sizeof s));
}

// The process's own exceptions pass the reader's handler by and reach the game's handlers.
constexpr DWORD kGameException = 0xE0474D45;
int g_game_exceptions = 0;
LONG CALLBACK game_handler(EXCEPTION_POINTERS* e) {
  if (e->ExceptionRecord->ExceptionCode != kGameException) return EXCEPTION_CONTINUE_SEARCH;
  ++g_game_exceptions;
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(WindowsPlatform, OtherExceptionsReachTheGame) {
  WindowsPlatform os;  // its handler comes first
  void* handler = AddVectoredExceptionHandler(0, game_handler);
  ASSERT_NE(handler, nullptr);
  RaiseException(kGameException, 0, 0, nullptr);
  RemoveVectoredExceptionHandler(handler);
  EXPECT_EQ(g_game_exceptions, 1);
}

TEST(WindowsPlatform, ModulesCommandLineAndClock) {
  WindowsPlatform os;
  EXPECT_EQ(os.module_base("kernel32.dll"),
            reinterpret_cast<uint64_t>(GetModuleHandleW(L"kernel32.dll")));
  EXPECT_NE(os.module_base("kernel32.dll"), 0u);
  EXPECT_EQ(os.module_base("client.dll"), 0u);
  EXPECT_NE(os.command_line().find("plovik_windows_test"), std::string::npos) << os.command_line();
  std::string dir = os.module_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(dir.back() == '\\' || dir.back() == '/') << dir;
  // The clock counts milliseconds. The tick count moves in steps of 16 ms, and under wine on a
  // busy machine its update lags a little more (79 ms was seen after a 100 ms sleep).
  uint64_t t0 = os.now_ms();
  os.sleep_ms(100);
  EXPECT_GE(os.now_ms() - t0, 50u);
  EXPECT_LT(os.now_ms() - t0, 10'000u);
  EXPECT_FALSE(os.read_file(dir + "no-such-file.offsets", dir));
  EXPECT_EQ(os.connect_loopback(1, 500), -1);  // nothing listens there
}

TEST(WindowsPlatform, LoopbackSockets) {
  WindowsPlatform os;
  testing::expect_loopback_sockets(os);
}

// The game's loader is given nothing by the library: plovik.dll (beside this test) exports
// no function. Mapped without running its entry point.
TEST(PlovikDll, ExportsNothing) {
  WindowsPlatform os;
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"plovik.dll";
  HMODULE dll = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(dll, nullptr);
  auto* base = reinterpret_cast<const uint8_t*>(dll);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (dir.Size != 0) {
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    EXPECT_EQ(exports->NumberOfFunctions, 0u);
    EXPECT_EQ(exports->NumberOfNames, 0u);
  }
  FreeLibrary(dll);
}

}  // namespace
}  // namespace plovik

// The Windows platform's guarded reads, modules and command line in a real process.
#include "windows/windows_platform.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace plovik {
namespace {

TEST(WindowsPlatform, GuardedReadsFailOverUnreadableMemory) {
  WindowsPlatform os;
  // Two pages: the first readable, the second not.
  auto* mem = static_cast<char*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(mem, nullptr);
  std::memset(mem, 'a', 4096);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(mem + 4096, 4096, PAGE_NOACCESS, &old));
  uint64_t base = reinterpret_cast<uint64_t>(mem);

  char buf[64] = {};
  EXPECT_TRUE(os.copy(base, buf, sizeof buf));
  EXPECT_EQ(buf[63], 'a');
  EXPECT_FALSE(os.copy(base + 4096, buf, 8));      // wholly unreadable
  EXPECT_FALSE(os.copy(base + 4090, buf, 16));     // runs into the unreadable page
  EXPECT_FALSE(os.copy(8, buf, 8));                // the null page
  EXPECT_TRUE(os.copy(base, buf, 0));

  // A string that ends just before the unreadable page is read; one that runs into it is not.
  std::strcpy(mem + 4090, "hello");
  char s[32];
  EXPECT_TRUE(os.copy_cstring(base + 4090, s, sizeof s));
  EXPECT_STREQ(s, "hello");
  mem[4095] = 'x';
  EXPECT_FALSE(os.copy_cstring(base + 4090, s, sizeof s));
  // A capacity that stops before the fault reads as much as fits.
  EXPECT_TRUE(os.copy_cstring(base + 4090, s, 4));
  EXPECT_STREQ(s, "hel");
  VirtualFree(mem, 0, MEM_RELEASE);
}

TEST(WindowsPlatform, ModulesCommandLineAndClock) {
  WindowsPlatform os;
  EXPECT_EQ(os.module_base("kernel32.dll"), reinterpret_cast<uint64_t>(GetModuleHandleW(L"kernel32.dll")));
  EXPECT_NE(os.module_base("kernel32.dll"), 0u);
  EXPECT_EQ(os.module_base("client.dll"), 0u);
  EXPECT_NE(os.command_line().find("plovik_windows_test"), std::string::npos) << os.command_line();
  std::string dir = os.module_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(dir.back() == '\\' || dir.back() == '/') << dir;
  uint64_t t0 = os.now_ms();
  os.sleep_ms(20);
  EXPECT_GE(os.now_ms() - t0, 15u);
  EXPECT_FALSE(os.read_file(dir + "no-such-file.offsets", dir));
  EXPECT_EQ(os.connect_loopback(1, 500), -1);  // nothing listens there
}

}  // namespace
}  // namespace plovik

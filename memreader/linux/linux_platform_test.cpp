/*
 * Exercises the Linux platform's reads, module lookups and loopback sockets against the real
 * kernel, so faults here are true signals. Two tests hand the platform to shared expectation
 * helpers; the others make their own faults, threads or a dying child process.
 */
#include "linux/linux_platform.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "testing/platform_cases.hpp"

namespace plovik {
namespace {

using testing::TrapPages;

TEST(LinuxPlatform, GuardedReadsTurnFaultsIntoFalse) {
  LinuxPlatform os;
  testing::expect_guarded_reads(os);

  // A page of a file beyond its end raises SIGBUS.
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // The temporary file is empty, so mmap succeeds but even the page's first byte lies past the end
  // of the file.
  std::FILE* f = std::tmpfile();
  void* beyond = mmap(nullptr, page, PROT_READ, MAP_SHARED, fileno(f), 0);
  ASSERT_NE(beyond, MAP_FAILED);
  uint64_t v = 0;
  EXPECT_FALSE(os.copy(reinterpret_cast<uint64_t>(beyond), &v, sizeof v));
  munmap(beyond, page);
  std::fclose(f);
}

TEST(LinuxPlatform, GuardIsPerThread) {
  LinuxPlatform os;
  TrapPages p;
  std::atomic<int> faults{0};
  auto work = [&] {
    uint64_t v;
    for (int i = 0; i < 2000; ++i) {
      if (!os.copy(p.unreadable_at((i % 64) * 8), &v, sizeof v)) ++faults;
      // A failed read of the readable address adds a million, so it cannot stand in for a missed
      // fault: the expected sum is 2 threads times 2000 faults.
      if (!os.copy(p.readable_at((i % 64) * 8), &v, sizeof v)) faults += 1000000;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(faults.load(), 4000);
}

TEST(LinuxPlatform, FaultsOutsideAGuardStillCrash) {
  LinuxPlatform os;
  EXPECT_EXIT(
      {
        volatile int* null = nullptr;
        *null = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(LinuxPlatform, ModulesAndCommandLine) {
  LinuxPlatform os;
  EXPECT_NE(os.module_base("libc.so.6"), 0u);
  // A module that is not loaded gives base 0.
  EXPECT_EQ(os.module_base("client.dll"), 0u);
  EXPECT_STREQ(module_file_name("C:\\game\\bin/win64\\client.dll"), "client.dll");
  EXPECT_STREQ(module_file_name("client.dll"), "client.dll");
  EXPECT_NE(os.command_line().find("plovik_linux_test"), std::string::npos);
  std::string dir = os.module_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
}

TEST(LinuxPlatform, LoopbackSockets) {
  signal(SIGPIPE, SIG_DFL);  // a send that raised it would end this test
  LinuxPlatform os;
  testing::expect_loopback_sockets(os);
}

}  // namespace
}  // namespace plovik

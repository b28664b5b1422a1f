#include "linux/linux_platform.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "game_memory.hpp"

namespace plovik {
namespace {

// Two pages: the first readable, the second not.
struct Pages {
  Pages() {
    page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    base = static_cast<uint8_t*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    std::memset(base, 'a', page);
    mprotect(base + page, page, PROT_NONE);
  }
  ~Pages() { munmap(base, 2 * page); }
  uint64_t addr(size_t off) const { return reinterpret_cast<uint64_t>(base + off); }
  size_t page;
  uint8_t* base;
};

TEST(LinuxPlatform, GuardedReadsTurnFaultsIntoFalse) {
  LinuxPlatform os;
  Offsets off;
  Game g{&os, &off, 0, 0};
  Pages p;
  uint64_t v = 0;
  EXPECT_TRUE(read_u64(g, p.addr(0), v));
  EXPECT_EQ(v, 0x6161616161616161u);
  v = 7;
  EXPECT_FALSE(read_u64(g, p.addr(p.page), v));
  EXPECT_EQ(v, 7u);
  Vec3 vec{1, 2, 3};
  EXPECT_FALSE(read_vec3(g, p.addr(p.page - 8), vec));  // the last 4 bytes fault
  EXPECT_EQ(vec.x, 1);
  EXPECT_EQ(vec.y, 2);
  char buf[32] = "x";
  EXPECT_FALSE(read_cstring(g, p.addr(p.page - 4), buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  std::memcpy(p.base + p.page - 4, "ab\0", 3);
  EXPECT_TRUE(read_cstring(g, p.addr(p.page - 4), buf, sizeof buf));
  EXPECT_STREQ(buf, "ab");

  // A page of a file beyond its end raises SIGBUS.
  std::FILE* f = std::tmpfile();
  void* beyond = mmap(nullptr, p.page, PROT_READ, MAP_SHARED, fileno(f), 0);
  ASSERT_NE(beyond, MAP_FAILED);
  EXPECT_FALSE(os.copy(reinterpret_cast<uint64_t>(beyond), &v, sizeof v));
  munmap(beyond, p.page);
  std::fclose(f);
}

TEST(LinuxPlatform, GuardIsPerThread) {
  LinuxPlatform os;
  Pages p;
  std::atomic<int> faults{0};
  auto work = [&] {
    uint64_t v;
    for (int i = 0; i < 2000; ++i) {
      if (!os.copy(p.addr(p.page + (i % 64) * 8), &v, sizeof v)) ++faults;
      if (!os.copy(p.addr((i % 64) * 8), &v, sizeof v)) faults += 1000000;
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
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  uint16_t port = ntohs(addr.sin_port);
  EXPECT_EQ(os.connect_loopback(port, 500), -1);  // bound but not listening
  ASSERT_EQ(listen(listener, 1), 0);
  int sock = os.connect_loopback(port, 500);
  ASSERT_GE(sock, 0);
  int peer = accept(listener, nullptr, nullptr);
  char buf[16];
  EXPECT_EQ(os.receive_ready(sock, buf, sizeof buf), 0);
  ASSERT_EQ(write(peer, "stride 8\n", 9), 9);
  usleep(20000);
  EXPECT_EQ(os.receive_ready(sock, buf, sizeof buf), 9);
  EXPECT_EQ(os.send_some(sock, "hi\n", 3, 100), 3);
  EXPECT_EQ(read(peer, buf, sizeof buf), 3);

  // A peer that stops reading: sends give up after their time-out.
  std::string big(1 << 20, 'x');
  long sent = 0;
  uint64_t t0 = os.now_ms();
  while (sent < 64 << 20) {
    long n = os.send_some(sock, big.data(), big.size(), 50);
    if (n <= 0) break;
    sent += n;
  }
  EXPECT_LT(sent, 64 << 20);
  EXPECT_LT(os.now_ms() - t0, 2000u);

  // A closed peer: lost on receive, and sends fail without SIGPIPE.
  close(peer);
  usleep(20000);
  EXPECT_EQ(os.receive_ready(sock, buf, sizeof buf), -1);
  for (int i = 0; i < 3; ++i) os.send_some(sock, "x", 1, 50);
  EXPECT_LE(os.send_some(sock, "x", 1, 50), 0);
  os.close_socket(sock);
  close(listener);
}

}  // namespace
}  // namespace plovik

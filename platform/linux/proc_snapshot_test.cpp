#include "platform/proc_snapshot.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/process.hpp"

namespace mokrel::platform {
namespace {

TEST(ProcSnapshot, NameFromFirstArgumentElseShortName) {
  struct Case {
    const char* argv0;
    const char* comm;
    const char* name;
  } cases[] = {
      {"/usr/bin/sleep", "sleep\n", "sleep"},
      {"C:\\Games\\game\\bin\\win64\\cs2.exe", "wine64", "cs2.exe"},
      {"cs2.exe", "sleep", "cs2.exe"},
      {"", "kworker/0:1\n", "kworker/0:1"},
      {"/opt/x/", "x\n", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(process_name(c.argv0, c.comm), c.name) << c.argv0;
}

TEST(ProcSnapshot, ListsAndWaitsForAProcessThatIsNotOurChild) {
  auto self = list_processes();
  bool found = false;
  for (const auto& e : self) found = found || e.pid == static_cast<uint32_t>(::getpid());
  EXPECT_TRUE(found);

  // A grandchild named by its first argument, re-parented away from us.
  SpawnOptions o;
  o.program = "bash";
  o.args = {"-c", "(exec -a 'proc-test.exe' sleep 1) & echo $!"};
  o.capture_output = true;
  auto child = spawn(o);
  ASSERT_TRUE(child) << child.error();
  char buf[32] = {};
  ASSERT_GT(::read(child->stdout_fd(), buf, sizeof buf - 1), 0);
  uint32_t pid = static_cast<uint32_t>(std::stoul(buf));
  ASSERT_TRUE(child->wait());
  // The background shell may not have reached its exec yet on a busy machine.
  std::string name;
  for (int tries = 0; tries < 100 && name != "proc-test.exe"; ++tries) {
    for (const auto& e : list_processes())
      if (e.pid == pid) name = e.name;
    if (name != "proc-test.exe") ::usleep(10000);
  }
  EXPECT_EQ(name, "proc-test.exe");
  ProcessWait w = wait_process_exit(pid);
  EXPECT_TRUE(w.opened);
  EXPECT_EQ(w.exit_code, std::nullopt);
  for (const auto& e : list_processes()) EXPECT_NE(e.pid, pid);

  EXPECT_FALSE(wait_process_exit(0x7FFFFFF0u).opened);  // no such process
}

// Processes that end while the snapshot reads their /proc files are left out, never thrown.
TEST(ProcSnapshot, ProcessesEndingDuringTheSnapshotAreSkipped) {
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) {
      pid_t pid = ::fork();
      if (pid == 0) ::_exit(0);
      if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
  });
  for (int i = 0; i < 300; ++i) EXPECT_NO_THROW(list_processes());
  stop = true;
  churn.join();
}

}  // namespace
}  // namespace mokrel::platform

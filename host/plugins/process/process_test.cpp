/*
 * Tests the splitting of the argument list with a hand-written file, and the restart with real
 * child processes. Each forked child sets a shell command as its restart command and exits with 7;
 * the parent judges by the exit status and by the file the shell writes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "plugins/common/test_util.hpp"
#include "plugins/process/process_restart.hpp"
#include "test_support.hpp"

namespace host::plugins {
namespace {

TEST(Process, ReadsTheArgumentList) {
  mokrel::testing::TempDir tmp;
  {
    std::ofstream f(tmp / "cmdline", std::ios::binary);
    static const char kRaw[] = "/opt/mokrel/mokrel_desktop\0--automation\0\0with space\0";
    // sizeof also counts the literal's own ending NUL; minus 1 leaves the written \0 as the last
    // byte.
    f << std::string(kRaw, sizeof kRaw - 1);
  }
  EXPECT_EQ(
      read_cmdline(tmp / "cmdline"),
      (std::vector<std::string>{"/opt/mokrel/mokrel_desktop", "--automation", "", "with space"}));
  EXPECT_FALSE(read_cmdline().empty());
}

// A requested restart replaces the process once it exits normally, with the same arguments.
TEST(Process, RestartRunsTheProgramAgainAtExit) {
  mokrel::testing::TempDir tmp;
  auto out = tmp / "restarted";
  for (bool requested : {true, false}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      set_restart_command(
          "/bin/sh", {"sh", "-c", "printf '%s' \"$0 $1\" > \"$2\"", "again", "arg", out.string()});
      if (requested) request_restart();
      // std::exit runs the exit handlers. With a request the shell replaces the child under the
      // same process id, so waitpid reports the shell's 0; without one the 7 remains.
      std::exit(7);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (requested) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      std::ifstream in(out);
      std::stringstream ss;
      ss << in.rdbuf();
      EXPECT_EQ(ss.str(), "again arg");
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 7);
    }
    std::filesystem::remove(out);
  }
}

}  // namespace
}  // namespace host::plugins

/*
 * Runs real programs through spawn and checks arguments, environment, exit status, killing and
 * missing programs. The machine must have /bin/sh, and sleep on its PATH.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

using namespace mokrel::platform;

namespace {
std::string read_all(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}
}  // namespace

TEST(Spawn, PassesArgvWithoutShellAndAddsEnvironment) {
  SpawnOptions o;
  o.program = "/bin/sh";
  // "sh" becomes $0, so the last argument is $1. It must come back unexpanded, which shows that no
  // extra shell parsed it.
  o.args = {"-c", "printf '%s|%s' \"$1\" \"$MOKREL_X\"", "sh", "a b;$(echo no)"};
  o.env = {{"MOKREL_X", "yes"}};
  o.capture_output = true;
  auto c = spawn(o);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(read_all(c->stdout_fd()), "a b;$(echo no)|yes");
  auto st = c->wait();
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->code, 0);
  EXPECT_FALSE(st->signal.has_value());
}

TEST(Spawn, ReportsExitCodeAndSignal) {
  auto c = spawn({.program = "/bin/sh", .args = {"-c", "exit 3"}});
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->wait()->code, 3);

  auto k = spawn({.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(k.ok());
  pid_t pid = k->pid();
  ASSERT_TRUE(k->kill().ok());
  // Signal 0 still succeeds on a zombie, so a failure here shows that kill() also reaped the
  // process.
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST(Spawn, MissingProgramIsAnError) {
  auto c = spawn({.program = "/nonexistent/mokrel-nothing"});
  EXPECT_FALSE(c.ok());
  auto d = spawn({.program = "mokrel-surely-not-on-path"});
  EXPECT_FALSE(d.ok());
}

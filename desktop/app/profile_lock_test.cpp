/*
 * Runs the profile lock on real files and sockets in temporary folders. Several lock objects in
 * one process play the first and the later starts, which works because flock treats each opening
 * of the file apart. Counters raised on the listener's thread show how often a holder was asked,
 * and time limits are set well above the waits so that a slow machine does not fail them.
 */
#include "app/profile_lock.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "test_support.hpp"

namespace mokrel {
namespace {

using namespace std::chrono_literals;

TEST(ProfileLock, TheFirstStartHoldsItAndALaterOneIsAnsweredByIt) {
  testing::TempDir tmp;
  auto dir = tmp.path() / "app.mokrel.desktop";
  auto first = ProfileLock::take(dir);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->held());
  std::atomic<int> raised{0};
  ASSERT_TRUE(first->serve([&] { ++raised; }));

  auto later = ProfileLock::take(dir);
  ASSERT_TRUE(later) << later.error();
  EXPECT_FALSE(later->held());
  // Refused without the lock, and without touching the first one's socket, as the two answers
  // below show.
  EXPECT_FALSE(later->serve([] {}));
  EXPECT_TRUE(ask_to_come_forward(dir, 5s));
  EXPECT_TRUE(ask_to_come_forward(dir, 5s));
  // Can be read at once: the holder runs the callback before it sends the reply that ended each
  // ask.
  EXPECT_EQ(raised, 2);

  // Another profile is another program.
  auto other = ProfileLock::take(tmp.path() / "other");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->held());
}

TEST(ProfileLock, AStrangerIsNotHeardAndTheHolderGoesOnAnswering) {
  testing::TempDir tmp;
  auto first = ProfileLock::take(tmp.path());
  ASSERT_TRUE(first);
  std::atomic<int> raised{0};
  ASSERT_TRUE(first->serve([&] { ++raised; }));
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (tmp.path() / ".mokrel.instance").string();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The newline ends the holder's read at once; without it the holder would wait out its second
  // for more.
  ASSERT_EQ(::write(fd, "quit\n", 5), 5);
  char buf[8];
  EXPECT_EQ(::read(fd, buf, sizeof buf), 0) << "closed without an answer";
  ::close(fd);
  EXPECT_EQ(raised, 0);
  EXPECT_TRUE(ask_to_come_forward(tmp.path(), 5s));
  EXPECT_EQ(raised, 1);
}

TEST(ProfileLock, ItEndsWithItsHolderAndWhatItLeftIsReplaced) {
  testing::TempDir tmp;
  {
    auto first = ProfileLock::take(tmp.path());
    ASSERT_TRUE(first && first->held());
    // The end of this scope joins the listener, removes the socket and frees the lock.
    ASSERT_TRUE(first->serve([] {}));
  }
  // A holder that was killed leaves its socket's name behind: the next holder listens anyway.
  testing::write_file(tmp.path() / ".mokrel.instance", "left");
  // Connecting to a plain file fails, so the ask retries until its 200 ms are over.
  EXPECT_FALSE(ask_to_come_forward(tmp.path(), 200ms)) << "nobody holds it";
  auto next = ProfileLock::take(tmp.path());
  ASSERT_TRUE(next && next->held());
  std::atomic<int> raised{0};
  // Works only because serve removes the leftover name first; bind would fail on an existing one.
  ASSERT_TRUE(next->serve([&] { ++raised; }));
  EXPECT_TRUE(ask_to_come_forward(tmp.path(), 5s));
  EXPECT_EQ(raised, 1);
}

TEST(ProfileLock, AStartClaimsTheProfileOrHasTheRunningOneComeForward) {
  testing::TempDir tmp;
  auto first = claim_profile(tmp.path(), 5s);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->lock && first->lock->held());
  std::atomic<int> raised{0};
  ASSERT_TRUE(first->lock->serve([&] { ++raised; }));
  auto later = claim_profile(tmp.path(), 5s);
  ASSERT_TRUE(later) << later.error();
  EXPECT_TRUE(later->forwarded);
  EXPECT_FALSE(later->lock);
  EXPECT_EQ(raised, 1);

  // An ending program stops answering and lets the lock go a moment later: the later start
  // waits for it and is then the first.
  first->lock->stop_serving();
  // The later start's first ask finds no socket and uses up its full second. The lock went after
  // 300 ms, so the next round, 100 ms later, takes it.
  std::thread ending([&] {
    std::this_thread::sleep_for(300ms);
    first->lock.reset();
  });
  auto after = claim_profile(tmp.path(), 10s);
  ending.join();
  ASSERT_TRUE(after) << after.error();
  EXPECT_FALSE(after->forwarded);
  ASSERT_TRUE(after->lock && after->lock->held());

  // One that holds it and never answers is given up on within the wait.
  auto t0 = std::chrono::steady_clock::now();
  // The lock is now held by the claim above, which never called serve, so there is no socket to
  // reach.
  auto stuck = claim_profile(tmp.path(), 500ms);
  EXPECT_FALSE(stuck);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);

  // A folder that cannot hold the lock: the start goes on without it.
  auto nowhere = claim_profile("/proc/self/no-such-profile", 1s);
  ASSERT_TRUE(nowhere);
  EXPECT_FALSE(nowhere->lock);
  EXPECT_FALSE(nowhere->forwarded);
  EXPECT_FALSE(nowhere->unlocked.empty());
}

TEST(ProfileLock, AHolderNotListeningYetIsWaitedForABoundedTime) {
  testing::TempDir tmp;
  auto first = ProfileLock::take(tmp.path());
  ASSERT_TRUE(first && first->held());
  auto t0 = std::chrono::steady_clock::now();
  // Nothing listens because serve was not called; connecting is retried about every 50 ms until
  // the 300 ms are over.
  EXPECT_FALSE(ask_to_come_forward(tmp.path(), 300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

TEST(ProfileLock, AHolderThatListensAndNeverAcceptsIsGivenUpOnWithinTheWait) {
  testing::TempDir tmp;
  auto first = ProfileLock::take(tmp.path());
  ASSERT_TRUE(first && first->held());
  // A stopped holder: its socket listens, nobody accepts, its queue fills.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (tmp.path() / ".mokrel.instance").string();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // With a backlog of 0, Linux still queues one connection. The first ask gets that place and
  // waits a second for a reply; later ones find the queue full and fail at once, being
  // non-blocking, until the 1500 ms are over.
  ASSERT_EQ(::listen(fd, 0), 0);
  auto t0 = std::chrono::steady_clock::now();
  auto later = claim_profile(tmp.path(), 1500ms);
  EXPECT_FALSE(later);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 6s);
  ::close(fd);
}

}  // namespace
}  // namespace mokrel

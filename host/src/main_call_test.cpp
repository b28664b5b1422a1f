/*
 * Tests what becomes of a change when the caller stops waiting before it starts or while it runs,
 * and when the answer comes in time. Fake posts queue the work, start a thread or run it on the
 * spot, and a counter raised by an addition and lowered by an undo or removal shows the net
 * effect.
 */
#include "host/main_call.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace host {
namespace {

using mokrel::Status;

// A main thread that is busy: posted work waits until the test runs it.
struct BusyMain {
  std::deque<std::function<void()>> queued;
  // The returned closure holds this, so the BusyMain must outlive it.
  Post post() {
    return [this](std::function<void()> fn) { queued.push_back(std::move(fn)); };
  }
  void run_all() {
    while (!queued.empty()) {
      auto fn = std::move(queued.front());
      queued.pop_front();
      fn();
    }
  }
};

// Answers at once without looking at the future, as if the time had run out.
AnswerWait gives_up() {
  return [](std::future<Status>&) { return false; };
}

// The grab table of a fake shortcut facility.
struct Grabs {
  int held = 0;
  std::function<Status()> add() {
    return [this] {
      ++held;
      return Status{};
    };
  }
  std::function<void()> undo() {
    return [this] { --held; };
  }
};

TEST(MainCall, AnAdditionTheWaitGaveUpOnNeverTakesEffect) {
  BusyMain main;
  Grabs grabs;
  Status s = add_on_main(main.post(), grabs.add(), grabs.undo(), gives_up());
  EXPECT_EQ(s.error(), "the main thread did not answer");
  main.run_all();  // the main thread gets to it after the caller gave up
  // Neither add nor undo ran: an undo without its add would leave -1.
  EXPECT_EQ(grabs.held, 0);
}

TEST(MainCall, AnAdditionRunningWhenTheWaitGivesUpIsUndone) {
  Grabs grabs;
  std::promise<void> started, release;
  auto released = release.get_future().share();
  std::thread main_thread;
  Post post = [&](std::function<void()> fn) { main_thread = std::thread(std::move(fn)); };
  auto slow_add = [&]() -> Status {
    started.set_value();
    released.wait();
    return grabs.add()();
  };
  // The caller gives up while the change runs.
  AnswerWait wait = [&](std::future<Status>&) {
    // Holds the caller until the change has begun, so giving up finds the phase Running rather
    // than Waiting.
    started.get_future().wait();
    return false;
  };
  Status s = add_on_main(post, slow_add, grabs.undo(), wait);
  EXPECT_FALSE(s.ok());
  release.set_value();
  // After the join the late add (to 1) and its undo (to 0) are both over, so held can be read
  // without a lock.
  main_thread.join();
  EXPECT_EQ(grabs.held, 0);
}

TEST(MainCall, AnsweredInTimeGivesTheOutcome) {
  Post now = [](std::function<void()> fn) { fn(); };
  Grabs grabs;
  EXPECT_TRUE(
      add_on_main(now, grabs.add(), grabs.undo(), wait_at_most(std::chrono::seconds(5))).ok());
  EXPECT_EQ(grabs.held, 1);
  Status refused = add_on_main(
      now, [] { return Status(mokrel::err("held by another program")); }, grabs.undo(),
      wait_at_most(std::chrono::seconds(5)));
  EXPECT_EQ(refused.error(), "held by another program");
  // The refusal came back as the answer and undo was not called, so the first grab still counts.
  EXPECT_EQ(grabs.held, 1);
}

TEST(MainCall, ARemovalTheWaitGaveUpOnStillRuns) {
  BusyMain main;
  int held = 1;
  Status s = remove_on_main(
      main.post(),
      [&] {
        --held;
        return Status{};
      },
      gives_up());
  EXPECT_FALSE(s.ok());
  // The queued removal has no phase that could call it off, so held goes from 1 to 0.
  main.run_all();
  EXPECT_EQ(held, 0);
}

}  // namespace
}  // namespace host

/*
 * Sends commands through a real CommandThread and checks the JSON each caller gets back. call
 * pushes one command and blocks on a future until the reply's callback fills it, so the calls in a
 * test run strictly one after another.
 */
#include "host/command_thread.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace host {
namespace {

struct Answer {
  bool ok;
  std::string json;
};

// Queues `cmd` and waits for its answer.
Answer call(CommandThread& t, const std::string& cmd) {
  // The callback shares ownership of the promise, so an answer that comes after the wait gave up
  // still has a promise to fill.
  auto p = std::make_shared<std::promise<Answer>>();
  auto f = p->get_future();
  Invocation inv;
  inv.cmd = cmd;
  t.push(std::move(inv), Reply([p](bool ok, std::string json) { p->set_value({ok, json}); }));
  if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return {false, "<no answer>"};
  return f.get();
}

TEST(CommandThread, ABodyThatThrowsFailsOnlyItsOwnCall) {
  CommandThread t;
  t.set_handler([](Invocation inv, Reply& r) {
    if (inv.cmd == "std") throw std::runtime_error("disk on fire");
    if (inv.cmd == "other") throw 42;
    if (inv.cmd == "answered") {
      r.resolve("early");
      // The first answer stands: the rejection that follows this throw must not reach the caller.
      throw std::logic_error("after the answer");
    }
    if (inv.cmd == "silent") return;
    r.resolve(inv.cmd);
  });
  struct Case {
    const char* cmd;
    bool ok;
    const char* json;
  } cases[] = {
      {"std", false, R"("disk on fire")"},
      {"fine", true, R"("fine")"},
      {"other", false, R"("the command failed with an unknown exception")"},
      {"answered", true, R"("early")"},
      {"silent", false, R"("the call was dropped without an answer")"},
      {"still", true, R"("still")"},
  };
  // All cases share one thread, so "fine" being answered after "std" shows that the thread
  // outlived the exception.
  for (const auto& c : cases) {
    Answer a = call(t, c.cmd);
    EXPECT_EQ(a.ok, c.ok) << c.cmd;
    EXPECT_EQ(a.json, c.json) << c.cmd;
  }
}

TEST(CommandThread, WithoutAHandlerEveryCommandIsNotFound) {
  CommandThread t;
  Answer a = call(t, "gsi_port");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, R"("Command gsi_port not found")");
}

}  // namespace
}  // namespace host

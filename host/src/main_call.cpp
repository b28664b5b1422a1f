/*
 * Runs a change on the main thread and waits for its outcome as long as the given AnswerWait
 * allows. For an addition, caller and posted closure share a Call whose phase, changed under its
 * mutex, settles which of them came first: an addition given up on is skipped, or undone if it
 * succeeds later. A removal has no phases and can still run after the wait ends.
 */
#include "host/main_call.hpp"

#include <memory>
#include <mutex>

namespace host {
namespace {

enum class Phase { Waiting, Running, CalledOff, Abandoned, Done };

struct Call {
  std::mutex m;
  Phase phase = Phase::Waiting;
  std::promise<mokrel::Status> answer;
};

}  // namespace

AnswerWait wait_at_most(std::chrono::milliseconds limit) {
  return [limit](std::future<mokrel::Status>& f) {
    return f.wait_for(limit) == std::future_status::ready;
  };
}

mokrel::Status add_on_main(const Post& post, std::function<mokrel::Status()> add,
                           std::function<void()> undo, const AnswerWait& wait) {
  // Shared because the closure may run after the caller has returned.
  auto call = std::make_shared<Call>();
  auto answer = call->answer.get_future();
  post([call, change = std::move(add), undo = std::move(undo)] {
    {
      std::lock_guard<std::mutex> l(call->m);
      if (call->phase == Phase::CalledOff) return;
      call->phase = Phase::Running;
    }
    // Runs unlocked, so a caller that gives up meanwhile can take the mutex and mark the call
    // Abandoned.
    mokrel::Status s = change();
    std::unique_lock<std::mutex> l(call->m);
    if (call->phase == Phase::Abandoned) {
      l.unlock();
      if (s && undo) undo();
      return;
    }
    call->phase = Phase::Done;
    call->answer.set_value(std::move(s));
  });
  if (wait(answer)) return answer.get();
  {
    std::lock_guard<std::mutex> l(call->m);
    switch (call->phase) {
      case Phase::Waiting:
        call->phase = Phase::CalledOff;
        break;
      case Phase::Running:
        call->phase = Phase::Abandoned;
        break;
      default:
        break;  // answered just now
    }
    if (call->phase != Phase::Done) return mokrel::err("the main thread did not answer");
  }
  // Done and the value are set under one lock, so get() does not block here.
  return answer.get();
}

mokrel::Status remove_on_main(const Post& post, std::function<mokrel::Status()> remove,
                              const AnswerWait& wait) {
  auto answer = std::make_shared<std::promise<mokrel::Status>>();
  auto future = answer->get_future();
  post([answer, remove = std::move(remove)] { answer->set_value(remove()); });
  if (!wait(future)) return mokrel::err("the main thread did not answer");
  return future.get();
}

}  // namespace host

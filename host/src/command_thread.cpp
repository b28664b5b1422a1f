/*
 * Runs queued calls one at a time, in the order pushed, on a detached thread that shares ownership
 * of the state. push appends a call and wakes the thread; loop takes it out under the mutex and
 * runs it with the mutex released. stop is final: calls not yet started are dropped, while one
 * already running goes on to its end.
 */
#include "host/command_thread.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace host {

// Shared with the thread, so a body still running when the host goes away touches nothing
// that has been freed.
struct CommandThread::State {
  // Guards the queue, the handler and the stop flag.
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::pair<Invocation, Reply>> queue;
  CommandHandler handler;
  bool stop = false;
};

namespace {

// Runs one call; a body that throws fails its own call only.
void run_one(const CommandHandler& handler, Invocation inv, Reply& reply) {
  if (!handler) return reply.reject("Command " + inv.cmd + " not found");
  // The call is moved into the handler, so its name is copied first for the log line.
  std::string cmd = inv.cmd;
  std::string failure;
  try {
    handler(std::move(inv), reply);
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "the command failed with an unknown exception";
  }
  std::fprintf(stderr, "[command] %s threw: %s\n", cmd.c_str(), failure.c_str());
  reply.reject(failure);
}

void loop(const std::shared_ptr<CommandThread::State>& s) {
  for (;;) {
    std::unique_lock<std::mutex> l(s->m);
    s->cv.wait(l, [&] { return s->stop || !s->queue.empty(); });
    // Tested before the queue is read, so no further call starts after a stop.
    if (s->stop) return;
    auto item = std::move(s->queue.front());
    s->queue.pop_front();
    // Copied under the lock, so set_handler can replace the handler during a call; the next call
    // uses the new one.
    CommandHandler handler = s->handler;
    l.unlock();
    run_one(handler, std::move(item.first), item.second);
  }
}

}  // namespace

CommandThread::CommandThread() : state_(std::make_shared<State>()) {
  std::thread([s = state_] { loop(s); }).detach();
}

CommandThread::~CommandThread() { stop(); }

void CommandThread::set_handler(CommandHandler handler) {
  std::lock_guard<std::mutex> l(state_->m);
  state_->handler = std::move(handler);
}

void CommandThread::push(Invocation inv, Reply reply) {
  {
    std::lock_guard<std::mutex> l(state_->m);
    if (state_->stop) return;  // the reply rejects as dropped
    state_->queue.emplace_back(std::move(inv), std::move(reply));
  }
  state_->cv.notify_one();
}

void CommandThread::stop() {
  // Declared outside the locked block so that the dropped replies, which reject when destroyed, do
  // so after the mutex is released.
  std::deque<std::pair<Invocation, Reply>> dropped;
  {
    std::lock_guard<std::mutex> l(state_->m);
    state_->stop = true;
    dropped.swap(state_->queue);
  }
  state_->cv.notify_all();
}

}  // namespace host

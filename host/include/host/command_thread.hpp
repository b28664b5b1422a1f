// The one thread that runs native command bodies, one at a time, in order of arrival.
#pragma once

#include <memory>

#include "host/app.hpp"

namespace host {

class CommandThread {
 public:
  CommandThread();
  ~CommandThread();  // stops
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;

  void set_handler(CommandHandler handler);
  // Queues one call. The handler answers it; with no handler, or when the body throws, it is
  // rejected (with the exception's text) and the thread goes on with the next call.
  void push(Invocation inv, Reply reply);
  // Stops taking work; queued calls are rejected as dropped. A body that is still running
  // finishes on its own.
  void stop();

  struct State;  // shared with the thread

 private:
  std::shared_ptr<State> state_;
};

}  // namespace host

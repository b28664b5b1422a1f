// A change made on the main thread on behalf of another thread, awaited for a bounded time.
// When the wait gives up, an addition is called off: it does not run later, and if it was
// already running it is undone once it has succeeded. So a caller that reported a failure
// never leaves the addition behind. A removal still runs late: leaving it undone would keep
// what the caller has already forgotten.
#pragma once

#include <chrono>
#include <functional>
#include <future>

#include "base/result.hpp"

namespace host {

using Post = std::function<void(std::function<void()>)>;
// Waits for the answer; false when it gave up.
using AnswerWait = std::function<bool(std::future<mokrel::Status>&)>;

AnswerWait wait_at_most(std::chrono::milliseconds limit);

// Runs `add` through `post` (App::post in the program) and returns its outcome, or
// "the main thread did not answer" when `wait` gives up. `undo` reverses an addition that
// succeeded after the caller stopped waiting.
mokrel::Status add_on_main(const Post& post, std::function<mokrel::Status()> add,
                           std::function<void()> undo, const AnswerWait& wait);

// Runs `remove` through `post` and returns its outcome, or "the main thread did not answer"
// when `wait` gives up; the removal then runs when the main thread gets to it.
mokrel::Status remove_on_main(const Post& post, std::function<mokrel::Status()> remove,
                              const AnswerWait& wait);

}  // namespace host

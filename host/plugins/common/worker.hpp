// One background thread that runs queued jobs one at a time, in the order they were queued.
// Plugins with blocking work (SQL, file writes, downloads) each own one, so the main thread
// never waits on a disk or the network.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace host::plugins {

class Worker {
 public:
  Worker();
  // Runs the jobs still queued, then joins the thread.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void post(std::function<void()> job);

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace host::plugins

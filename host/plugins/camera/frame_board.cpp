/*
 * Keeps a latest frame and a list of parked callbacks per camera, all under one mutex. A wait()
 * that finds nothing newer parks its callback, and the next put() or close() takes the whole list
 * and answers it. Callbacks run after the lock is released, so one may call back into the board,
 * for instance to wait again, without deadlocking.
 */
#include "plugins/camera/frame_board.hpp"

#include <charconv>

namespace host::plugins {

std::optional<FrameRequest> parse_frame_request(const std::string& rest) {
  auto slash = rest.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == rest.size()) return std::nullopt;
  FrameRequest r;
  const char* first = rest.data();
  auto [p1, e1] = std::from_chars(first, first + slash, r.id);
  if (e1 != std::errc() || p1 != first + slash || r.id <= 0) return std::nullopt;
  const char* second = rest.data() + slash + 1;
  const char* end = rest.data() + rest.size();
  // The whole tail must be digits that fit 64 bits: "7/12" gives id 7 after 12, while "7/-1" and
  // "7/3/4" are refused.
  auto [p2, e2] = std::from_chars(second, end, r.after);
  if (e2 != std::errc() || p2 != end) return std::nullopt;
  return r;
}

void FrameBoard::open(int id) {
  std::lock_guard lock(mu_);
  // A camera that is already open keeps its frame, its numbering and its waiters.
  cameras_.try_emplace(id);
}

void FrameBoard::close(int id) {
  std::vector<Waiter> waiters;
  {
    std::lock_guard lock(mu_);
    auto it = cameras_.find(id);
    if (it == cameras_.end()) return;
    waiters = std::move(it->second.waiters);
    cameras_.erase(it);
  }
  for (auto& w : waiters) w(std::nullopt);
}

void FrameBoard::put(int id, std::string jpeg) {
  std::vector<Waiter> waiters;
  Frame frame;
  {
    std::lock_guard lock(mu_);
    auto it = cameras_.find(id);
    if (it == cameras_.end()) return;
    Camera& c = it->second;
    c.latest = Frame{c.latest.number + 1, std::make_shared<const std::string>(std::move(jpeg))};
    frame = c.latest;
    waiters = std::move(c.waiters);
    c.waiters.clear();
  }
  for (auto& w : waiters) w(frame);
}

void FrameBoard::wait(int id, uint64_t after, Waiter waiter) {
  std::optional<Frame> now;
  {
    std::lock_guard lock(mu_);
    auto it = cameras_.find(id);
    if (it != cameras_.end()) {
      // Numbers start at 1, so a request after 0 takes whatever frame is there.
      if (it->second.latest.number <= after) {
        it->second.waiters.push_back(std::move(waiter));
        return;
      }
      now = it->second.latest;
    }
  }
  waiter(now);
}

size_t FrameBoard::waiting(int id) const {
  std::lock_guard lock(mu_);
  auto it = cameras_.find(id);
  return it == cameras_.end() ? 0 : it->second.waiters.size();
}

}  // namespace host::plugins

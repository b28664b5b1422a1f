// The latest picture of each native camera, as JPEG, and the page's requests waiting for a
// newer one. The receiver puts each frame here from its own threads; a request for a frame
// after the one a page has is answered at once when there is one, else by the next frame, or
// with nothing once the camera is closed. Safe to use from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host::plugins {

struct Frame {
  uint64_t number = 0;  // 1 for a camera's first frame, counting up
  std::shared_ptr<const std::string> jpeg;
};

// A camera's frame number `after` a given one, from a request path "<prefix><id>/<after>".
struct FrameRequest {
  int id = 0;
  uint64_t after = 0;
};
std::optional<FrameRequest> parse_frame_request(const std::string& rest);

class FrameBoard {
 public:
  // Gets a frame, or nothing when the camera is closed or was never opened.
  using Waiter = std::function<void(std::optional<Frame>)>;

  void open(int id);
  // Waiting requests get nothing; so do later ones.
  void close(int id);
  // Gives the frame its number and answers the requests waiting for it.
  void put(int id, std::string jpeg);
  void wait(int id, uint64_t after, Waiter waiter);
  size_t waiting(int id) const;

 private:
  struct Camera {
    Frame latest;
    std::vector<Waiter> waiters;
  };
  mutable std::mutex mu_;
  std::map<int, Camera> cameras_;
};

}  // namespace host::plugins

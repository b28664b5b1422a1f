// One native camera receiver: a GStreamer pipeline around webrtcbin that answers a
// publisher's offer, receives its video, decodes it and hands it on as small JPEG pictures.
// It only receives. Its calls do not block on the network (webrtcbin works on threads of its
// own and answers through `done`); the destructor stops the pipeline and waits for its
// threads, so it belongs on a worker, not on the main thread. The events come from
// GStreamer's threads.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "host/json.hpp"
#include "plugins/camera/ice_uris.hpp"

namespace host::plugins {

struct CameraPeerEvents {
  // A local ICE candidate: {candidate, sdpMLineIndex}.
  std::function<void(Json candidate)> candidate;
  // The connection's state by its standard name: new, connecting, connected, disconnected,
  // failed, closed.
  std::function<void(std::string state)> state;
  // A decoded picture (JPEG).
  std::function<void(std::string jpeg)> frame;
};

struct CameraPicture {
  int width = 480;    // pictures are scaled to this width, keeping their shape
  int max_rate = 15;  // pictures per second at most
  int quality = 75;   // JPEG quality
};

class CameraPeer {
 public:
  // Once per process, before the first peer.
  static mokrel::Status init_gstreamer();
  static mokrel::Result<std::unique_ptr<CameraPeer>> open(const IceUris& ice, CameraPicture picture,
                                                          CameraPeerEvents events);
  ~CameraPeer();
  CameraPeer(const CameraPeer&) = delete;
  CameraPeer& operator=(const CameraPeer&) = delete;

  using Done = std::function<void(mokrel::Status)>;
  // A description in the standard form {type, sdp}.
  void set_remote(const Json& description, Done done);
  void set_local(const Json& description, Done done);
  // The answer as {type: "answer", sdp}.
  void create_answer(std::function<void(mokrel::Result<Json>)> done);
  // A candidate in the standard form {candidate, sdpMLineIndex?, sdpMid?}; one without a line
  // index belongs to the first media line (the publisher bundles its media on one).
  mokrel::Status add_candidate(const Json& candidate);

  struct Impl;

 private:
  explicit CameraPeer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::plugins

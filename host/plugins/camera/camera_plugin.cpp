// camera|open, remote, answer, local, candidate, close: native camera receivers for pages
// whose web view has no peer connection of its own. Each receiver is one pipeline (see
// camera_peer_gst.hpp), owned by the window that opened it; every GStreamer call runs on the
// plugin's worker, whose jobs may wait for a pipeline to stop. The pictures are served at
// app://localhost/__camera/<id>/<after>: the first picture newer than number `after`, as
// JPEG with its number in X-Mokrel-Frame, once there is one; 410 once the receiver is closed.
// Events: plugin:camera|candidate {id, candidate}, plugin:camera|state {id, state},
// plugin:camera|track {id} (the first picture arrived).
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/app.hpp"
#include "plugins/camera/camera_peer_gst.hpp"
#include "plugins/camera/frame_board.hpp"
#include "plugins/camera/ice_uris.hpp"
#include "plugins/common/args.hpp"
#include "plugins/common/worker.hpp"
#include "plugins/registrations.hpp"

namespace host::plugins {
namespace {

constexpr const char* kFramePrefix = "/__camera/";

struct Cameras {
  explicit Cameras(App& a) : app(a) {}
  App& app;
  FrameBoard board;

  std::mutex mu;
  int last_id = 0;
  std::map<int, std::string> owners;  // receiver id -> window

  // The worker's alone.
  std::optional<mokrel::Status> gstreamer;
  std::map<int, std::unique_ptr<CameraPeer>> peers;
  Worker worker;  // last: it ends first, running what is queued

  // The receiver `id` when `window` owns it.
  bool owns(const std::string& window, int id) {
    std::lock_guard lock(mu);
    auto it = owners.find(id);
    return it != owners.end() && it->second == window;
  }
  bool disown(int id) {
    std::lock_guard lock(mu);
    return owners.erase(id) > 0;
  }

  // On the worker: the pipeline stops, and its pictures' waiting requests are answered.
  void free_peer(int id) {
    auto it = peers.find(id);
    if (it != peers.end()) {
      auto peer = std::move(it->second);
      peers.erase(it);
      peer.reset();
    }
    board.close(id);
  }

  void close(int id, Reply r) {
    disown(id);
    auto reply = std::make_shared<Reply>(std::move(r));
    worker.post([this, id, reply] {
      free_peer(id);
      reply->resolve(nullptr);
    });
  }

  void open(const std::string& window, const Json& ice_servers, Reply r) {
    auto reply = std::make_shared<Reply>(std::move(r));
    int id;
    {
      std::lock_guard lock(mu);
      id = ++last_id;
      owners[id] = window;
    }
    board.open(id);
    worker.post([this, id, ice = ice_uris(ice_servers), reply] {
      if (!gstreamer) gstreamer = CameraPeer::init_gstreamer();
      if (!*gstreamer) {
        disown(id);
        board.close(id);
        return reply->reject(gstreamer->error());
      }
      auto first = std::make_shared<std::atomic<bool>>(true);
      CameraPeerEvents ev;
      ev.candidate = [this, id](Json c) {
        app.emit("plugin:camera|candidate", Json{{"id", id}, {"candidate", std::move(c)}});
      };
      ev.state = [this, id](std::string s) {
        app.emit("plugin:camera|state", Json{{"id", id}, {"state", s}});
      };
      ev.frame = [this, id, first](std::string jpeg) {
        board.put(id, std::move(jpeg));
        if (first->exchange(false)) app.emit("plugin:camera|track", Json{{"id", id}});
      };
      auto peer = CameraPeer::open(ice, CameraPicture{}, std::move(ev));
      if (!peer) {
        disown(id);
        board.close(id);
        return reply->reject(peer.error());
      }
      // Closed while it was being made: it goes at once.
      if (!owns_any(id)) {
        board.close(id);
        return reply->reject("the camera was closed");
      }
      peers[id] = std::move(*peer);
      reply->resolve(Json{{"id", id}});
    });
  }

  bool owns_any(int id) {
    std::lock_guard lock(mu);
    return owners.count(id) > 0;
  }

  // Runs `fn(peer)` on the worker for a receiver of `window`; `reply` is rejected when there
  // is none.
  template <typename Fn>
  void with_peer(const Invocation& inv, Reply r, Fn fn) {
    auto reply = std::make_shared<Reply>(std::move(r));
    const Json& idv = member(inv.args, "id");
    if (!idv.is_number_integer()) return reply->reject("argument id must be a whole number");
    int id = idv.get<int>();
    if (!owns(inv.window, id)) return reply->reject("no such camera");
    worker.post([this, id, reply, fn] {
      auto it = peers.find(id);
      if (it == peers.end() || !owns_any(id)) return reply->reject("no such camera");
      fn(id, *it->second, reply);
    });
  }

  void page_gone(const std::string& window) {
    std::vector<int> ids;
    {
      std::lock_guard lock(mu);
      for (auto it = owners.begin(); it != owners.end();) {
        if (it->second == window) {
          ids.push_back(it->first);
          it = owners.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (int id : ids) worker.post([this, id] { free_peer(id); });
  }

  void serve_frame(const std::string& window, const std::string& path, PathAnswer answer) {
    auto req = parse_frame_request(path.substr(std::string(kFramePrefix).size()));
    if (!req || !owns(window, req->id))
      return answer(PathResponse{404, "text/plain", "not found", {}});
    board.wait(req->id, req->after, [answer](std::optional<Frame> f) {
      if (!f) return answer(PathResponse{410, "text/plain", "the camera is closed", {}});
      answer(PathResponse{
          200,
          "image/jpeg",
          *f->jpeg,
          {{"X-Mokrel-Frame", std::to_string(f->number)}, {"Cache-Control", "no-store"}}});
    });
  }
};

}  // namespace

void register_camera_plugin(App& app) {
  auto cams = std::make_shared<Cameras>(app);
  app.add_plugin_op("camera", "open", [cams](const Invocation& inv, Reply reply) {
    cams->open(inv.window, member(inv.args, "iceServers"), std::move(reply));
  });
  app.add_plugin_op("camera", "remote", [cams](const Invocation& inv, Reply reply) {
    Json d = member(inv.args, "description");
    Cameras* c = cams.get();
    cams->with_peer(inv, std::move(reply),
                    [c, d](int id, CameraPeer& p, std::shared_ptr<Reply> shared) {
                      p.set_remote(d, [c, id, shared](mokrel::Status st) {
                        if (st) return shared->resolve(nullptr);
                        shared->reject(st.error());
                        // A description this receiver cannot take (an answer it never asked for, a
                        // broken offer) ends it: its pipeline is freed, and the page hears that it
                        // failed.
                        c->worker.post([c, id] {
                          if (!c->disown(id)) return;
                          c->free_peer(id);
                          c->app.emit("plugin:camera|state", Json{{"id", id}, {"state", "failed"}});
                        });
                      });
                    });
  });
  app.add_plugin_op("camera", "answer", [cams](const Invocation& inv, Reply reply) {
    cams->with_peer(inv, std::move(reply), [](int, CameraPeer& p, std::shared_ptr<Reply> shared) {
      p.create_answer([shared](mokrel::Result<Json> a) {
        if (a)
          shared->resolve(*a);
        else
          shared->reject(a.error());
      });
    });
  });
  app.add_plugin_op("camera", "local", [cams](const Invocation& inv, Reply reply) {
    Json d = member(inv.args, "description");
    cams->with_peer(inv, std::move(reply), [d](int, CameraPeer& p, std::shared_ptr<Reply> shared) {
      p.set_local(d, [shared](mokrel::Status st) {
        if (st)
          shared->resolve(nullptr);
        else
          shared->reject(st.error());
      });
    });
  });
  app.add_plugin_op("camera", "candidate", [cams](const Invocation& inv, Reply reply) {
    Json c = member(inv.args, "candidate");
    cams->with_peer(inv, std::move(reply), [c](int, CameraPeer& p, std::shared_ptr<Reply> r) {
      auto st = p.add_candidate(c);
      if (st)
        r->resolve(nullptr);
      else
        r->reject(st.error());
    });
  });
  app.add_plugin_op("camera", "close", [cams](const Invocation& inv, Reply reply) {
    const Json& idv = member(inv.args, "id");
    if (!idv.is_number_integer()) return reply.reject("argument id must be a whole number");
    int id = idv.get<int>();
    if (!cams->owns(inv.window, id)) return reply.resolve(nullptr);  // closed already
    cams->close(id, std::move(reply));
  });
  app.add_app_path(kFramePrefix,
                   [cams](const std::string& window, const std::string& path, PathAnswer answer) {
                     cams->serve_frame(window, path, std::move(answer));
                   });
  app.on_page_gone([cams](const std::string& window) { cams->page_gone(window); });
  // The pipelines stop before the program goes, so none of their threads outlives the App;
  // the exit waits for that a bounded time.
  app.on_run_event([cams](RunEvent e) {
    if (e != RunEvent::Exit) return;
    {
      std::lock_guard lock(cams->mu);
      cams->owners.clear();
    }
    Cameras* c = cams.get();
    auto stopped = std::make_shared<std::promise<void>>();
    auto done = stopped->get_future();
    c->worker.post([c, stopped] {
      // Each stops on a thread of its own: the exit waits for the slowest, not for their sum.
      std::vector<std::thread> stopping;
      for (auto& [id, peer] : c->peers) {
        c->board.close(id);
        stopping.emplace_back([p = std::move(peer)]() mutable { p.reset(); });
      }
      c->peers.clear();
      for (auto& t : stopping) t.join();
      stopped->set_value();
    });
    done.wait_for(std::chrono::seconds(5));
  });
}

}  // namespace host::plugins

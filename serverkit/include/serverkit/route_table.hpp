// A server's routes in one table: a request's method and path find its row, which names the
// handler and the route's policy. A row takes one path exactly, every path that begins with
// it (a prefix), or the paths of a pattern whose `*` stands for one segment; an exact row goes
// before a pattern, a pattern before any prefix, and a longer prefix before a shorter one.
// Several rows may take one path, each under its methods: a method none of them takes is told
// apart from a path that no row takes (405 against 404), and is judged by that path's policy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace serverkit {

enum class OriginKind;

// Who calls a route, as the request's Origin tells it.
enum Caller : unsigned {
  kProgram = 1,  // the program's own page (the app origin)
  kHudPage = 2,  // a page the server serves itself: a HUD, ours or a third party's
  kUnnamed = 4,  // no origin named: the game, the program's hotkeys, a stream deck, a local tool
  kAnyone = kProgram | kHudPage | kUnnamed,
};

// The caller an Origin of that kind is; a foreign origin is none of them (0).
unsigned caller_of(OriginKind origin);

// What a server checks of a request by its route before it reads the body. The rows of one
// path carry one policy.
struct RoutePolicy {
  // Who may change anything through it (a method other than GET, HEAD and OPTIONS); everyone
  // but a foreign origin may read.
  unsigned writers = kProgram;
  // Its reads act too (a stream deck's button sends a GET): a browser's cross-site read is
  // refused as a change would be.
  bool reads_act = false;
  // Only the game's script calls it, which names no origin at all: a request with an Origin
  // header, even an empty one, is refused.
  bool game_only = false;
  // The most its body may hold, written to a file as it arrives; 0: no upload, the body is
  // read into memory under the server's own limit.
  std::size_t upload_limit = 0;
  // Its reply is sent from a file, which it holds open while the client reads.
  bool file_reply = false;
  // Its refusals (a method it does not take) carry the app origin's CORS header; not so for
  // a route that answers no page (the game's posts).
  bool cors = true;
};

template <class Handler>
struct Route {
  std::string path;     // a pattern when it holds a '*' segment ("/api/hud/*/action")
  bool prefix = false;  // takes every path that begins with `path`
  // The methods it takes, separated by blanks ("GET POST"); empty: every method.
  std::string methods;
  Handler handler;
  RoutePolicy policy = {};
};

// How well a row's path takes `path`: -1 not at all, else higher for a closer row.
int route_rank(std::string_view route_path, bool prefix, std::string_view path);
// Whether `methods` (as in Route) takes `method`.
bool route_takes(std::string_view methods, std::string_view method);

template <class Handler>
class RouteTable {
 public:
  struct Found {
    const Handler* handler = nullptr;  // null: no row, or none for this method
    // The row that takes the request; for a method no row of the path takes, the path's first
    // row, whose policy still judges the request. Null when no row takes the path.
    const Route<Handler>* route = nullptr;
    bool path_known = false;  // a row takes the path, under some method
  };

  void add(Route<Handler> route) { routes_.push_back(std::move(route)); }
  const std::vector<Route<Handler>>& rows() const { return routes_; }

  Found find(std::string_view method, std::string_view path) const {
    int best_rank = -1;
    for (const auto& r : routes_)
      best_rank = std::max(best_rank, route_rank(r.path, r.prefix, path));
    if (best_rank < 0) return {};
    Found found;
    found.path_known = true;
    for (const auto& r : routes_) {
      if (route_rank(r.path, r.prefix, path) != best_rank) continue;
      if (!found.route) found.route = &r;
      if (route_takes(r.methods, method)) {
        found.route = &r;
        found.handler = &r.handler;
        break;
      }
    }
    return found;
  }

 private:
  std::vector<Route<Handler>> routes_;
};

}  // namespace serverkit

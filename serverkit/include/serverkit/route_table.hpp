// A server's routes in one table: a request's method and path find its handler. A route takes
// one path exactly or, as a prefix, every path that begins with it; an exact route goes before
// any prefix, and a longer prefix before a shorter one. A path that a route takes under other
// methods is told apart from one that no route takes (405 against 404).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace serverkit {

template <class Handler>
struct Route {
  std::string path;
  bool prefix = false;  // takes every path that begins with `path`
  // The methods it takes, separated by blanks ("GET PUT"); empty: every method, and the
  // handler answers those it does not take.
  std::string methods;
  Handler handler;
};

// How well a route's path takes `path`: -1 not at all, else higher for a closer route.
int route_rank(std::string_view route_path, bool prefix, std::string_view path);
// Whether `methods` (as in Route) takes `method`.
bool route_takes(std::string_view methods, std::string_view method);

template <class Handler>
class RouteTable {
 public:
  struct Found {
    const Handler* handler = nullptr;  // null: no route, or none for this method
    bool path_known = false;           // a route takes the path, under some method
  };

  void add(Route<Handler> route) { routes_.push_back(std::move(route)); }

  Found find(std::string_view method, std::string_view path) const {
    const Route<Handler>* best = nullptr;
    int best_rank = -1;
    for (const auto& r : routes_) {
      int rank = route_rank(r.path, r.prefix, path);
      if (rank > best_rank) best = &r, best_rank = rank;
    }
    if (!best) return {};
    return {route_takes(best->methods, method) ? &best->handler : nullptr, true};
  }

 private:
  std::vector<Route<Handler>> routes_;
};

}  // namespace serverkit

// A room's routes as the server's table finds them, for the room's own tests.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

#include "features/features.hpp"
#include "serverkit/replies.hpp"
#include "serverkit/route_table.hpp"

namespace tavrel::testing {

// The handler the table gives `method` and `path`; none when no route takes both (the server
// answers 404 or 405 then).
template <class Handler>
std::optional<Handler> route_for(std::vector<serverkit::Route<Handler>> routes,
                                 std::string_view method, std::string_view path) {
  serverkit::RouteTable<Handler> table;
  for (auto& r : routes) table.add(std::move(r));
  auto found = table.find(method, path);
  if (!found.handler) return std::nullopt;
  return *found.handler;
}

// What that handler answers, called with `args`; none when no route takes the request.
template <class Handler, class... Args>
auto call_route(std::vector<serverkit::Route<Handler>> routes, std::string_view method,
                std::string_view path, Args&&... args)
    -> std::optional<std::invoke_result_t<const Handler&, Args...>> {
  auto handler = route_for(std::move(routes), method, path);
  if (!handler) return std::nullopt;
  return (*handler)(std::forward<Args>(args)...);
}

// A request without a body, for a route that takes the whole request.
inline serverkit::Request request(std::string_view method, std::string_view path,
                                  std::string_view query = "") {
  std::string target(path);
  if (!query.empty()) target.append("?").append(query);
  return {serverkit::http::string_to_verb(method), target, 11};
}

// A request to the feature routes; none when no row takes its path.
inline std::optional<FeatureReply> handle(Features& f, const FeatureRequest& req,
                                          const GameView& game) {
  serverkit::RouteTable<FeatureHandler> table;
  for (auto& r : f.routes()) table.add(std::move(r));
  auto found = table.find(req.method, req.path);
  if (found.handler) return (*found.handler)(req, game);
  if (!found.path_known) return std::nullopt;
  return error_reply(405, "method not allowed");  // as the server's table answers
}

// The same, answered as the server answers a path no row takes.
inline FeatureReply answer(Features& f, const FeatureRequest& req, const GameView& game) {
  return handle(f, req, game).value_or(error_reply(404, "not found"));
}

}  // namespace tavrel::testing

// Test helpers for the plugin cores: a blocking call into a worker-backed service. (Their
// temporary folders are test_support.hpp's TempDir.)
#pragma once

#include <filesystem>
#include <future>
#include <string>

#include "host/json.hpp"
#include "base/result.hpp"

namespace host::plugins::plugin_testing {

// Calls service.call(op, args, done) and waits for the answer.
template <class Service>
mokrel::Result<Json> call_sync(Service& service, std::string op, Json args) {
  std::promise<mokrel::Result<Json>> p;
  auto f = p.get_future();
  service.call(std::move(op), std::move(args),
               [&p](mokrel::Result<Json> r) { p.set_value(std::move(r)); });
  return f.get();
}

}  // namespace host::plugins::plugin_testing

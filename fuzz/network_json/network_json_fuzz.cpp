// Any text as network JSON: what is taken in nests no deeper than the limit (so copying and
// writing it back stay shallow), and what the limit lets through parses as it would anyway.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "serverkit/network_json.hpp"

namespace {

// Depth of a value, without recursion.
std::size_t depth_of(const serverkit::Json& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const serverkit::Json*, std::size_t>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [v, d] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, d + 1);
    for (const auto& child : *v) todo.emplace_back(&child, d + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto j = serverkit::parse_network_json(text);
  if (j.is_discarded()) {
    // Refused for its depth, or not JSON at all.
    if (serverkit::json_depth_within(text) && serverkit::Json::accept(text.begin(), text.end()))
      __builtin_trap();
    return 0;
  }
  if (depth_of(j) > serverkit::kMaxJsonDepth) __builtin_trap();
  serverkit::Json copy = j;
  (void)copy.dump(-1, ' ', false, serverkit::Json::error_handler_t::replace);
  return 0;
}

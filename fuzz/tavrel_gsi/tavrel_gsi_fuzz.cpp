// Game-state posts as the sidecar reads them: any bytes give an answer, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/gsi_post.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto post = tavrel::read_gsi_post(body, "vintor");
  if (post.status != 200 && post.status != 400 && post.status != 401) __builtin_trap();
  if (post.status != 200 && !post.game.map_name.empty()) __builtin_trap();
  return 0;
}

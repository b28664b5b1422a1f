// The memory reader's stream as the sidecar reads it: bytes cut into reads of any size,
// split into lines and parsed. The lines must not depend on where the reads were cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/harvester_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t step = data[0] % 17 + 1;
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> whole, pieces;
  tavrel::LineSplitter a(64), b(64);
  a.feed(stream, [&](std::string_view l) {
    whole.emplace_back(l);
    (void)tavrel::parse_harvester_line(l);
  });
  for (std::size_t i = 0; i < stream.size(); i += step)
    b.feed(stream.substr(i, step), [&](std::string_view l) { pieces.emplace_back(l); });
  if (whole != pieces) __builtin_trap();
  return 0;
}

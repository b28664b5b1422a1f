// Harvester command bytes, received in pieces: the kept text stays bounded, every stride
// taken lies in 1..64, and short lines read as the C library's "stride %d" reads them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  plovik::CommandText c;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    plovik::take_command_bytes(c, bytes.substr(at, piece), [](int n) {
      if (n < plovik::kMinStride || n > plovik::kMaxStride) std::abort();
    });
    if (c.text.size() > plovik::kMaxCommandText) std::abort();
  }

  for (size_t start = 0; start < bytes.size();) {
    size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) break;
    std::string line(bytes.substr(start, lf - start));
    start = lf + 1;
    size_t digits = line.find_first_of("0123456789");
    if (line.find('\0') != std::string::npos || line.size() > 32 ||
        (digits != std::string::npos && line.size() - digits > 9)) {
      continue;
    }
    int want = 0;
    bool scanned = std::sscanf(line.c_str(), "stride %d", &want) == 1 && want >= 1 && want <= 64;
    int got = 0;
    bool parsed = plovik::parse_stride(line, got);
    if (scanned != parsed || (parsed && got != want)) std::abort();
  }
  return 0;
}

// plovik.offsets parsing: never crashes, reports only keys it lacks, and reads every value
// the way the C library reads a decimal.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/plovik_offsets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  plovik::Offsets off;
  bool ok = plovik::parse_offsets(text, off);
  if (ok && off.missing.find("dwGameEntitySystem") != std::string::npos) std::abort();
  uint16_t port = off.port();
  if (port == 0) std::abort();
  for (int k = 0; k < plovik::kKeyCount; ++k) {
    bool listed = false;
    std::string_view m = off.missing;
    for (size_t at = 0; at <= m.size();) {
      size_t end = m.find(", ", at);
      if (end == std::string_view::npos) end = m.size();
      if (m.substr(at, end - at) == plovik::kKeyNames[k]) listed = true;
      at = end + 2;
    }
    int64_t raw = k == plovik::kNextByClass
                      ? static_cast<int64_t>(static_cast<uint64_t>(off.value[k]) - 8u)
                      : off.value[k];
    if (listed != (raw == plovik::kAbsent)) std::abort();
  }
  // The value reader agrees with strtoll on text without NULs.
  std::string value(text.substr(0, 64));
  if (value.find('\0') == std::string::npos) {
    if (plovik::parse_decimal(value) != std::strtoll(value.c_str(), nullptr, 10)) std::abort();
  }
  return 0;
}

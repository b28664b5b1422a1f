/*
 * Shifts a system-clock instant to the 1601 epoch in 100 ns units; anything before 1601 becomes 0.
 */
#include "platform/file_read.hpp"

namespace mokrel::platform {

uint64_t to_file_time(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  constexpr int64_t kEpochDelta = 116444736000000000;  // 1601-01-01 to 1970-01-01
  // One second after 1970 gives 10000000 + 116444736000000000 = 116444736010000000.
  int64_t units = duration_cast<nanoseconds>(t.time_since_epoch()).count() / 100 + kEpochDelta;
  return units < 0 ? 0 : static_cast<uint64_t>(units);
}

}  // namespace mokrel::platform

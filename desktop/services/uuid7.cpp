/*
 * Makes UUIDs of version 7 that sort in the order they were made. next_uuid7 is a pure step from
 * state, time and random bytes, which lets tests fix all three; new_uuid7 feeds it the real clock
 * and libsodium's random bytes and guards one state shared by the process.
 */
#include "services/uuid7.hpp"

#include <sodium.h>

#include <chrono>
#include <mutex>

namespace mokrel {

std::string next_uuid7(Uuid7State& st, uint64_t now_ms, const std::array<uint8_t, 10>& random) {
  uint16_t fresh = static_cast<uint16_t>(((random[0] << 8) | random[1]) & 0x7FF);
  uint64_t ms;
  uint16_t counter;
  if (!st.started || now_ms > st.last_ms) {
    ms = now_ms;
    counter = fresh;  // top bit clear, so many names fit into one millisecond
  } else if (st.counter < 0xFFF) {
    ms = st.last_ms;  // same millisecond, or the clock went back: keep the order
    counter = static_cast<uint16_t>(st.counter + 1);
  } else {
    // The counter is full, so the time runs one ahead of the clock; later calls stay on it until
    // the clock passes it.
    ms = st.last_ms + 1;
    counter = fresh;
  }
  st.started = true;
  st.last_ms = ms;
  st.counter = counter;

  uint8_t b[16];
  ms &= 0xFFFFFFFFFFFFull;
  // Big-endian, so text order follows time: shifts run from 40 down to 0.
  for (int i = 0; i < 6; ++i) b[i] = static_cast<uint8_t>(ms >> (40 - 8 * i));
  // Counter 0x7FF gives bytes 0x77 and 0xFF: version 7, then the 12 counter bits.
  b[6] = static_cast<uint8_t>(0x70 | (counter >> 8));
  b[7] = static_cast<uint8_t>(counter & 0xFF);
  b[8] = static_cast<uint8_t>(0x80 | (random[2] & 0x3F));
  for (int i = 9; i < 16; ++i) b[i] = random[i - 6];

  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 0xF]);
  }
  return out;
}

std::string new_uuid7() {
  static std::mutex m;
  static Uuid7State state;
  // Initialises libsodium once, before the first random bytes are drawn.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::array<uint8_t, 10> random{};
  randombytes_buf(random.data(), random.size());
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  // Time is read before the lock, so a thread may arrive with an older one; next_uuid7 still keeps
  // the order.
  std::lock_guard<std::mutex> lock(m);
  return next_uuid7(state, ms < 0 ? 0 : static_cast<uint64_t>(ms), random);
}

}  // namespace mokrel

// Guarded reads of the host process's memory and the walk of the game's entity system.
// Nothing read from the game is trusted: every access goes through these functions, and
// each one gives false (or 0) instead of faulting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/plovik_offsets.hpp"
#include "platform.hpp"

namespace plovik {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

constexpr uint64_t kMinAddress = 0x10000;
constexpr uint64_t kMaxAddress = 0x7FFFFFFEFFFF;
constexpr uint32_t kNoHandle = 0xFFFFFFFF;
constexpr uint32_t kMaxEntityIndex = 0x3FFF;

// The game as the reader sees it: memory access, the offsets and the two module bases.
struct Game {
  Platform* os = nullptr;
  const Offsets* off = nullptr;
  uint64_t client_base = 0;
  uint64_t engine_base = 0;
};

inline bool address_ok(uint64_t a) { return a - kMinAddress <= kMaxAddress - kMinAddress; }

// Address arithmetic is unsigned: a signed offset wraps, so an absent one lands out of range.
inline uint64_t at(uint64_t base, int64_t offset) { return base + static_cast<uint64_t>(offset); }
inline uint64_t at(uint64_t base, const Game& g, Key k) { return at(base, (*g.off)[k]); }

// Fixed-size reads. The destination is written only when the whole value was copied.
bool read_bytes(const Game& g, uint64_t address, void* dst, size_t size);
template <class T>
bool read_value(const Game& g, uint64_t address, T& dst) {
  T tmp;
  if (!read_bytes(g, address, &tmp, sizeof tmp)) return false;
  dst = tmp;
  return true;
}
inline bool read_u8(const Game& g, uint64_t a, uint8_t& v) { return read_value(g, a, v); }
inline bool read_u32(const Game& g, uint64_t a, uint32_t& v) { return read_value(g, a, v); }
inline bool read_u64(const Game& g, uint64_t a, uint64_t& v) { return read_value(g, a, v); }
inline bool read_vec3(const Game& g, uint64_t a, Vec3& v) { return read_value(g, a, v); }

// NUL-terminated copy of at most capacity - 1 bytes; the buffer holds "" after a failure.
bool read_cstring(const Game& g, uint64_t address, char* buf, size_t capacity);

// The entity pointer of an index, or 0; `identity` receives the identity record's address.
uint64_t entity_by_index(const Game& g, uint64_t entity_system, uint32_t index,
                         uint64_t* identity = nullptr);
bool designer_name_by_handle(const Game& g, uint64_t entity_system, uint32_t handle, char* buf,
                             size_t capacity);
// The player controller of a slot, when that entity is valid and named
// "cs_player_controller".
bool controller_by_slot(const Game& g, uint64_t entity_system, uint32_t slot, uint64_t& controller);
// The class name of an object from its run-time type information.
bool rtti_class_name(const Game& g, uint64_t object, char* buf, size_t capacity);

// Value or default, for the many fields that fall back to a fixed value.
template <class T>
T read_or(const Game& g, uint64_t address, T fallback) {
  read_value(g, address, fallback);
  return fallback;
}

}  // namespace plovik

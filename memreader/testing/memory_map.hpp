// An address space for test images: regions at chosen addresses, backed by buffers that
// either the map owns (fake platform) or that lie at those very addresses (real process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plovik::testing {

class MemoryMap {
 public:
  struct Region {
    uint64_t base;
    uint8_t* data;
    size_t size;
  };

  // A region backed by the map's own zeroed storage.
  uint8_t* add_owned(uint64_t base, size_t size);
  // A region over memory the caller keeps alive.
  void add_view(uint64_t base, uint8_t* data, size_t size);
  void clear();

  // Pointer to `size` bytes at `address`, or null unless they lie in one region.
  uint8_t* find(uint64_t address, size_t size);
  bool read(uint64_t address, void* dst, size_t size);
  bool read_cstring(uint64_t address, char* dst, size_t capacity);
  // Writes must land inside a region; anything else is a fault of the test itself.
  void write(uint64_t address, const void* src, size_t size);
  template <class T>
  void put(uint64_t address, const T& v) {
    write(address, &v, sizeof v);
  }
  void put_string(uint64_t address, const std::string& s);

  const std::vector<Region>& regions() const { return regions_; }

 private:
  std::vector<Region> regions_;
  std::vector<std::unique_ptr<uint8_t[]>> owned_;
};

}  // namespace plovik::testing

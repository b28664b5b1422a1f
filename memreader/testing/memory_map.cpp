/*
 * Keeps a list of address ranges, each tied to a buffer, and turns an address into a pointer by
 * searching that list. Reads, string reads and writes share this one lookup. A failed read returns
 * false, while a failed write ends the process.
 */
#include "testing/memory_map.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plovik::testing {

uint8_t* MemoryMap::add_owned(uint64_t base, size_t size) {
  owned_.emplace_back(new uint8_t[size]());
  regions_.push_back(Region{base, owned_.back().get(), size});
  return owned_.back().get();
}

void MemoryMap::add_view(uint64_t base, uint8_t* data, size_t size) {
  regions_.push_back(Region{base, data, size});
}

void MemoryMap::clear() {
  regions_.clear();
  owned_.clear();
}

uint8_t* MemoryMap::find(uint64_t address, size_t size) {
  for (const Region& r : regions_) {
    // Subtracting instead of adding keeps addresses near the top of the range from wrapping. With
    // base 0x1000 and size 16, address 0x100C leaves 4 bytes, so a size of 4 fits and 5 does not.
    if (address >= r.base && address - r.base <= r.size && size <= r.size - (address - r.base)) {
      return r.data + (address - r.base);
    }
  }
  return nullptr;
}

bool MemoryMap::read(uint64_t address, void* dst, size_t size) {
  uint8_t* p = find(address, size);
  if (!p) return false;
  std::memcpy(dst, p, size);
  return true;
}

bool MemoryMap::read_cstring(uint64_t address, char* dst, size_t capacity) {
  size_t n = 0;
  while (n + 1 < capacity) {
    // One lookup per byte lets a string run on into an adjoining region.
    uint8_t* p = find(address + n, 1);
    if (!p) return false;
    if (*p == 0) break;
    dst[n++] = static_cast<char>(*p);
  }
  dst[n] = '\0';
  return true;
}

void MemoryMap::write(uint64_t address, const void* src, size_t size) {
  uint8_t* p = find(address, size);
  if (!p) {
    std::fprintf(stderr, "test image write outside its regions at 0x%llx\n",
                 static_cast<unsigned long long>(address));
    std::abort();
  }
  std::memcpy(p, src, size);
}

void MemoryMap::put_string(uint64_t address, const std::string& s) {
  write(address, s.c_str(), s.size() + 1);
}

}  // namespace plovik::testing

// Three pages of this process for the real platforms' guarded reads: the first readable and
// filled with 'a', the second mapped without any access, the third given back to the system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plovik::testing {

class TrapPages {
 public:
  TrapPages();
  ~TrapPages();
  TrapPages(const TrapPages&) = delete;
  TrapPages& operator=(const TrapPages&) = delete;

  size_t page() const { return page_; }
  uint8_t* readable() const { return base_; }
  uint64_t readable_at(size_t offset) const { return address(offset); }
  uint64_t unreadable_at(size_t offset) const { return address(page_ + offset); }
  uint64_t hole_at(size_t offset) const { return address(2 * page_ + offset); }

 private:
  uint64_t address(size_t offset) const { return reinterpret_cast<uint64_t>(base_) + offset; }
  size_t page_ = 0;
  uint8_t* base_ = nullptr;
};

}  // namespace plovik::testing

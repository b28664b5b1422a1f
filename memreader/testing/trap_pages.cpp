/*
 * Takes three adjoining pages in one allocation, then changes the second and third separately,
 * through the Windows or the POSIX calls. If a step fails the process aborts, so a constructed
 * object always has its pages in place.
 */
#include "testing/trap_pages.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>

namespace plovik::testing {

#ifdef _WIN32
TrapPages::TrapPages() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  page_ = info.dwPageSize;
  base_ = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, 3 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD old = 0;
  if (!base_ || !VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old) ||
      !VirtualFree(base_ + 2 * page_, page_, MEM_DECOMMIT))
    std::abort();
  std::memset(base_, 'a', page_);
}

// MEM_RELEASE needs the original base and a size of 0, and frees the whole reservation, the
// decommitted page included.
TrapPages::~TrapPages() { VirtualFree(base_, 0, MEM_RELEASE); }
#else
TrapPages::TrapPages() {
  page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* p = mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) std::abort();
  base_ = static_cast<uint8_t*>(p);
  if (mprotect(base_ + page_, page_, PROT_NONE) != 0 || munmap(base_ + 2 * page_, page_) != 0)
    std::abort();
  std::memset(base_, 'a', page_);
}

// Two pages only: the constructor has already unmapped the third, and its addresses may since
// belong to another mapping.
TrapPages::~TrapPages() { munmap(base_, 2 * page_); }
#endif

}  // namespace plovik::testing

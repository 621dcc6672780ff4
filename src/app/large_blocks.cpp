// The native program's allocation of blocks of megabytes: a module of a million API sets is read
// into one such block, and loading it makes a dozen more. Backed by 4 KiB pages, they take tens
// of thousands of page faults, a sixth of the run, and the report's reads of names at random
// places miss the address cache. Aligned to a large page and advised to use large pages, they
// take a few dozen. Smaller blocks are the C library's as usual. Only the program links this,
// so the end-to-end tests run with it; the unit tests, and the sanitizer builds, which track
// every allocation themselves, keep the library's own.

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
constexpr std::size_t kLargePage = std::size_t{2} << 20;
}  // namespace

void* operator new(std::size_t size) {
  void* block = nullptr;
  if (size >= kLargePage) {
    const std::size_t rounded = (size + kLargePage - 1) / kLargePage * kLargePage;
    if (rounded >= size) block = std::aligned_alloc(kLargePage, rounded);
#if defined(MADV_HUGEPAGE)
    // A hint: where the system takes none, nothing changes.
    if (block != nullptr) ::madvise(block, rounded, MADV_HUGEPAGE);
#endif
  } else {
    block = std::malloc(size == 0 ? 1 : size);
  }
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// Every block above, of either size, is the C library's to free.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

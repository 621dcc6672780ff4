// The native program's allocation of blocks of megabytes. The schema image, 116 MB for a module
// of a million API sets, is read into a block aligned to a large page and advised to use large
// pages: the report reads names at random places in it, which with 4 KiB pages miss the address
// cache, and its tens of thousands of page faults become a few dozen. Every other block, the
// work arrays of decoding among them, is the C library's, in 4 KiB pages. Large pages for them
// too paid only in a run right after another one: where the system takes back memory that a
// run freed (a hypervisor may, within seconds), each large page comes back to be zeroed, and a
// one-shot run took a third longer (docs/benchmarks.md). Only the
// program links this, so the end-to-end tests run with it; the unit tests, and the sanitizer
// builds, which track every allocation themselves, keep the library's own.

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "app/load_sequence.h"

namespace {
constexpr std::size_t kLargePage = std::size_t{2} << 20;
}  // namespace

void* operator new(std::size_t size) {
  void* block = nullptr;
  if (size >= kLargePage && apiset::readingSchemaImage()) {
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

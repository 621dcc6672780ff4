#include "app/mapped_work_memory.h"

#include <new>

#if !defined(_WIN32) && !defined(APISET_PLAIN_BLOCKS)
#include <sys/mman.h>
#define APISET_MAPPED_BLOCKS 1
#endif

namespace apiset {

namespace {
#if defined(APISET_MAPPED_BLOCKS)
// Where the C library begins to map blocks of their own.
constexpr std::size_t kMappedFrom = std::size_t{128} << 10;
// A work array is written whole as soon as it is made, so its pages are faulted in with the
// mapping, in one call rather than one fault a page: at a million API sets that took the system
// time of a run back to what reusing freed blocks' pages took (docs/benchmarks.md).
#if defined(MAP_POPULATE)
constexpr int kPopulated = MAP_POPULATE;
#else
constexpr int kPopulated = 0;
#endif
#endif
}  // namespace

void* MappedWorkMemory::allocate(std::size_t size, std::size_t alignment) {
  (void)alignment;  // a page, or operator new's, is alignment enough
#if defined(APISET_MAPPED_BLOCKS)
  if (size >= kMappedFrom) {
    void* const block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | kPopulated, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
  }
#endif
  return ::operator new(size);
}

void MappedWorkMemory::deallocate(void* block, std::size_t size, std::size_t alignment) noexcept {
  (void)alignment;
#if defined(APISET_MAPPED_BLOCKS)
  if (size >= kMappedFrom) {
    ::munmap(block, size);
    return;
  }
#else
  (void)size;
#endif
  ::operator delete(block);
}

}  // namespace apiset

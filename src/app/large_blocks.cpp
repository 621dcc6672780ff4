// The native program's allocation of large blocks. The schema image, 116 MB for a module of a
// million API sets, is read into a block aligned to a large page and advised to use large pages:
// the report reads names at random places in it, which with 4 KiB pages miss the address cache,
// and its tens of thousands of page faults become a few dozen. The work arrays of decoding keep
// 4 KiB pages: large pages for them paid only in a run right after another one; where the system
// takes back memory that a run freed (a hypervisor may, within seconds), each large page comes
// back to be zeroed, and a one-shot run took a third longer (docs/benchmarks.md).
//
// Blocks of 128 KiB or more are mappings of this file's own, and a freed one is kept, its pages
// resident, for the blocks that follow: a new block takes the smallest freed one that holds it,
// or else is made of the freed ones, moved into place, and fresh pages for the rest. So no fresh
// page is touched while a freed one is resident, and the peak is what is live at once, whatever
// the sizes; in the C library's heap a freed array of tens of megabytes stayed resident beside
// the larger one mapped after it. Moving pages costs no copy, and pages taken again are not
// faulted in anew. The program loads one table, so nothing is given back before it ends.
//
// An image of 8 large pages or more is faulted in before the read fills it, a part in each of a
// few threads: zeroing fresh large pages is most of what the read costs, and where the system
// has taken the memory back, one thread took 0.19-0.27 s for a 116 MB image, four 0.06-0.16 s.
//
// Only the program links this, so the end-to-end tests run with it; the unit tests, and the
// sanitizer builds, which track every allocation themselves, keep the library's own.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "app/load_sequence.h"

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// Where the C library begins to map blocks of their own.
constexpr std::size_t kLargeBlock = std::size_t{128} << 10;
// Threads that fault in the image, each at least kLargePagesEach of it.
constexpr std::size_t kFaultingThreads = 4;
constexpr std::size_t kLargePagesEach = 4;
// Loading has a dozen large blocks at a time; a block beyond these is the C library's.
constexpr std::size_t kSpanCount = 64;

struct Span {
  char* at;
  std::size_t length;
};

class Spans {
 public:
  bool full() const { return count_ == kSpanCount; }
  std::size_t size() const { return count_; }
  Span& operator[](std::size_t k) { return items_[k]; }
  void add(Span span) { items_[count_++] = span; }
  Span remove(std::size_t k) {
    const Span span = items_[k];
    items_[k] = items_[--count_];
    return span;
  }
  // Takes length bytes from the front of span k, dropping it when nothing is left.
  char* takeFront(std::size_t k, std::size_t length) {
    char* const at = items_[k].at;
    if (length == items_[k].length) {
      remove(k);
    } else {
      items_[k].at += length;
      items_[k].length -= length;
    }
    return at;
  }

 private:
  Span items_[kSpanCount];
  std::size_t count_ = 0;
};

std::mutex blocksGuard;
Spans liveBlocks;
Spans freedBlocks;

std::size_t pageSize() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

bool roundUp(std::size_t size, std::size_t unit, std::size_t& rounded) {
  if (size > SIZE_MAX - (unit - 1)) return false;
  rounded = (size + unit - 1) / unit * unit;
  return true;
}

char* mapFresh(std::size_t length) {
  void* const at =
      ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return at == MAP_FAILED ? nullptr : static_cast<char*>(at);
}

// length is whole large pages; the mapping's ends beyond the aligned part are given back.
char* mapAlignedToLargePage(std::size_t length) {
  if (length > SIZE_MAX - kLargePage) return nullptr;
  char* const mapped = mapFresh(length + kLargePage);
  if (mapped == nullptr) return nullptr;
  const std::size_t lead =
      (kLargePage - reinterpret_cast<std::uintptr_t>(mapped) % kLargePage) % kLargePage;
  if (lead > 0) ::munmap(mapped, lead);
  ::munmap(mapped + lead + length, kLargePage - lead);
  char* const block = mapped + lead;
#if defined(MADV_HUGEPAGE)
  // A hint: where the system takes none, nothing changes.
  ::madvise(block, length, MADV_HUGEPAGE);
#endif
  return block;
}

void faultIn(char* at, std::size_t length) {
#if defined(MADV_POPULATE_WRITE)
  // Where the system has no such advice, the read faults the pages in as before.
  ::madvise(at, length, MADV_POPULATE_WRITE);
#else
  (void)at;
  (void)length;
#endif
}

// block's length is whole large pages; each thread takes whole ones. A thread that cannot be
// started leaves its part to this one.
void faultInParts(char* block, std::size_t length) {
  const std::size_t pages = length / kLargePage;
  const std::size_t parts = std::min(kFaultingThreads, pages / kLargePagesEach);
  if (parts < 2) return;
  const std::size_t part = (pages + parts - 1) / parts * kLargePage;
  std::thread helpers[kFaultingThreads];
  for (std::size_t k = 1; k < parts && k * part < length; ++k) {
    char* const at = block + k * part;
    const std::size_t size = std::min(part, length - k * part);
    try {
      helpers[k] = std::thread(faultIn, at, size);
    } catch (...) {  // no thread to be had, or no memory for one
      faultIn(at, size);
    }
  }
  faultIn(block, part);
  for (std::thread& helper : helpers) {
    if (helper.joinable()) helper.join();
  }
}

// length is whole pages.
char* takePages(std::size_t length) {
  std::size_t best = freedBlocks.size();
  for (std::size_t k = 0; k < freedBlocks.size(); ++k) {
    if (freedBlocks[k].length >= length &&
        (best == freedBlocks.size() || freedBlocks[k].length < freedBlocks[best].length)) {
      best = k;
    }
  }
  if (best < freedBlocks.size()) return freedBlocks.takeFront(best, length);

  char* const block = mapFresh(length);
  if (block == nullptr) return nullptr;
  // None holds it alone: every freed page goes in, largest block first, over the fresh ones.
  std::size_t filled = 0;
  while (filled < length && freedBlocks.size() > 0) {
    std::size_t largest = 0;
    for (std::size_t k = 1; k < freedBlocks.size(); ++k) {
      if (freedBlocks[k].length > freedBlocks[largest].length) largest = k;
    }
    const std::size_t part = std::min(freedBlocks[largest].length, length - filled);
    if (::mremap(freedBlocks[largest].at, part, part, MREMAP_MAYMOVE | MREMAP_FIXED,
                 block + filled) == MAP_FAILED) {
      break;
    }
    freedBlocks.takeFront(largest, part);
    filled += part;
  }
  return block;
}

void* newLargeBlock(std::size_t size) {
  // A real module of a few hundred KB is read as any other block.
  const bool image = size >= kLargePage && apiset::readingSchemaImage();
  std::size_t length = 0;
  if (!roundUp(size, image ? kLargePage : pageSize(), length)) return nullptr;
  char* block = nullptr;
  {
    const std::lock_guard<std::mutex> lock(blocksGuard);
    if (liveBlocks.full()) return nullptr;
    block = image ? mapAlignedToLargePage(length) : takePages(length);
    if (block != nullptr) liveBlocks.add({block, length});
  }
  if (block != nullptr && image) faultInParts(block, length);
  return block;
}

bool deleteLargeBlock(void* block) {
  const std::lock_guard<std::mutex> lock(blocksGuard);
  for (std::size_t k = 0; k < liveBlocks.size(); ++k) {
    if (liveBlocks[k].at != block) continue;
    const Span span = liveBlocks.remove(k);
    if (freedBlocks.full()) {
      ::munmap(span.at, span.length);
    } else {
      freedBlocks.add(span);
    }
    return true;
  }
  return false;
}

}  // namespace

void* operator new(std::size_t size) {
  void* block = size >= kLargeBlock ? newLargeBlock(size) : nullptr;
  if (block == nullptr) block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void operator delete(void* block) noexcept {
  // Blocks of this file's own begin a page; the C library's seldom do.
  if (reinterpret_cast<std::uintptr_t>(block) % pageSize() == 0 && block != nullptr &&
      deleteLargeBlock(block)) {
    return;
  }
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

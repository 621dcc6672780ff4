#include "app/large_page_image.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#if !defined(_WIN32) && !defined(APISET_PLAIN_BLOCKS)
#include <pthread.h>
#include <sys/mman.h>
#define APISET_MAPPED_IMAGE 1
#endif

namespace apiset {

namespace {

#if defined(APISET_MAPPED_IMAGE)
constexpr std::size_t kLargePage = std::size_t{2} << 20;
// Threads that fault in the image, each at least kLargePagesEach of it.
constexpr std::size_t kFaultingThreads = 4;
constexpr std::size_t kLargePagesEach = 4;

// length is whole large pages; the mapping's ends beyond the aligned part are given back.
std::uint8_t* mapAlignedToLargePage(std::size_t length) {
  if (length > SIZE_MAX - kLargePage) return nullptr;
  void* const at = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  auto* const mapped = static_cast<std::uint8_t*>(at);
  const std::size_t lead =
      (kLargePage - reinterpret_cast<std::uintptr_t>(mapped) % kLargePage) % kLargePage;
  if (lead > 0) ::munmap(mapped, lead);
  ::munmap(mapped + lead + length, kLargePage - lead);
  std::uint8_t* const block = mapped + lead;
#if defined(MADV_HUGEPAGE)
  // A hint: where the system takes none, nothing changes.
  ::madvise(block, length, MADV_HUGEPAGE);
#endif
  return block;
}

void faultIn(std::uint8_t* at, std::size_t length) {
#if defined(MADV_POPULATE_WRITE)
  // Where the system has no such advice, the read faults the pages in as before.
  ::madvise(at, length, MADV_POPULATE_WRITE);
#else
  (void)at;
  (void)length;
#endif
}

// A faulting thread's stack. The thread takes nothing from the heap, so the C library gives it
// no arena of its own (64 MiB of address space reserved each), and with the default stack (8 MiB)
// three threads took 216 MiB of address space: under a limit on it (ulimit -v) a run that fit
// without them failed.
constexpr std::size_t kFaultingStack = std::size_t{64} << 10;

struct FaultPart {
  std::uint8_t* at;
  std::size_t length;
};

void* faultInPart(void* part) {
  const FaultPart& mine = *static_cast<const FaultPart*>(part);
  faultIn(mine.at, mine.length);
  return nullptr;
}

// block's length is whole large pages; each thread takes whole ones. A part whose thread cannot
// be started is faulted in on this one.
void faultInParts(std::uint8_t* block, std::size_t length) {
  const std::size_t pages = length / kLargePage;
  const std::size_t parts = std::min(kFaultingThreads, pages / kLargePagesEach);
  if (parts < 2) return;
  const std::size_t part = (pages + parts - 1) / parts * kLargePage;
  pthread_attr_t small;
  const bool attributes = ::pthread_attr_init(&small) == 0;
  const bool threads = attributes && ::pthread_attr_setstacksize(&small, kFaultingStack) == 0;
  FaultPart helped[kFaultingThreads] = {};
  pthread_t helpers[kFaultingThreads] = {};
  bool started[kFaultingThreads] = {};
  for (std::size_t k = 1; k < parts && k * part < length; ++k) {
    helped[k] = FaultPart{block + k * part, std::min(part, length - k * part)};
    started[k] = threads && ::pthread_create(&helpers[k], &small, faultInPart, &helped[k]) == 0;
    if (!started[k]) faultIn(helped[k].at, helped[k].length);
  }
  faultIn(block, part);
  for (std::size_t k = 1; k < parts; ++k) {
    if (started[k]) ::pthread_join(helpers[k], nullptr);
  }
  if (attributes) ::pthread_attr_destroy(&small);
}
#endif

}  // namespace

LargePageImage::LargePageImage(LargePageImage&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

LargePageImage& LargePageImage::operator=(LargePageImage&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

std::uint8_t* LargePageImage::makeRoom(std::size_t size) {
  clear();
#if defined(APISET_MAPPED_IMAGE)
  if (size >= kLargePage && size <= SIZE_MAX - kLargePage) {
    const std::size_t length = (size + kLargePage - 1) / kLargePage * kLargePage;
    if (std::uint8_t* const block = mapAlignedToLargePage(length)) {
      faultInParts(block, length);
      data_ = block;
      size_ = size;
      mapped_ = length;
      return data_;
    }
  }
#endif
  // Where no mapping is to be had, the heap's block or its std::bad_alloc.
  data_ = new std::uint8_t[size];
  size_ = size;
  return data_;
}

void LargePageImage::clear() {
#if defined(APISET_MAPPED_IMAGE)
  if (mapped_ > 0) {
    ::munmap(data_, mapped_);
  } else {
    delete[] data_;
  }
#else
  delete[] data_;
#endif
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

}  // namespace apiset

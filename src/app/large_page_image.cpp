#include "app/large_page_image.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <thread>
#include <utility>

#if !defined(_WIN32) && !defined(APISET_PLAIN_BLOCKS)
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

// block's length is whole large pages; each thread takes whole ones. A thread that cannot be
// started leaves its part to this one.
void faultInParts(std::uint8_t* block, std::size_t length) {
  const std::size_t pages = length / kLargePage;
  const std::size_t parts = std::min(kFaultingThreads, pages / kLargePagesEach);
  if (parts < 2) return;
  const std::size_t part = (pages + parts - 1) / parts * kLargePage;
  std::thread helpers[kFaultingThreads];
  for (std::size_t k = 1; k < parts && k * part < length; ++k) {
    std::uint8_t* const at = block + k * part;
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

#pragma once

#include <cstddef>
#include <cstdint>

#include "schema_file/image_buffer.h"

namespace apiset {

// The native program's schema image. An image of a large page (2 MiB) or more, 116 MB for a
// module of a million API sets, lies in a mapping of its own aligned to a large page and advised
// to use large pages: the report reads names at random places in it, which with 4 KiB pages
// miss the address cache, and its tens of thousands of page faults become a few dozen. An image
// of 8 large pages or more is faulted in before the read fills it, a part in each of a few
// threads: zeroing fresh large pages is most of what the read costs, and where the system has
// taken the memory back, one thread took 0.19-0.27 s for a 116 MB image, four 0.06-0.16 s. A
// smaller image, as every real module, and any image where the host has no such mappings or the
// build is a sanitizer's (which tracks the heap's blocks), is a block of the heap.
class LargePageImage final : public ImageBuffer {
 public:
  LargePageImage() = default;
  ~LargePageImage() override { clear(); }
  LargePageImage(const LargePageImage&) = delete;
  LargePageImage& operator=(const LargePageImage&) = delete;
  LargePageImage(LargePageImage&& other) noexcept;
  LargePageImage& operator=(LargePageImage&& other) noexcept;

  std::uint8_t* makeRoom(std::size_t size) override;
  void clear() override;

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // the mapping's length; 0 for a block of the heap
};

}  // namespace apiset

#pragma once

#include <cstddef>
#include <cstdint>

namespace apiset {

// Where a schema image is read to: room that its owner makes and keeps, in whatever memory suits
// it, which the reader fills.
class ImageBuffer {
 public:
  virtual ~ImageBuffer() = default;
  // Room for size bytes (more than 0), none of them set, in place of what was held. Throws
  // std::bad_alloc where there is none to be had.
  virtual std::uint8_t* makeRoom(std::size_t size) = 0;
  // Gives back what is held, leaving the buffer empty.
  virtual void clear() = 0;
};

}  // namespace apiset

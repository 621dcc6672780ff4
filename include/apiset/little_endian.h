#pragma once

#include <cstdint>

namespace apiset {

// Little-endian fields at p, with no alignment assumed: the one decoding of a code unit and of a
// 32-bit field, for the stages and for the library's Text alike. The caller has tested that the
// bytes lie within the image.
inline std::uint16_t loadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t loadU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

}  // namespace apiset

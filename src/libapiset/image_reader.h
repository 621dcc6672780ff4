#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "apiset/little_endian.h"
#include "libapiset/apiset_types.h"

namespace apiset {

// The one range test of the program: whether length bytes from offset lie within size bytes.
// Operands are 64-bit, so that an offset or length taken from the file, or a product of one,
// cannot wrap, and the test compares against what remains, so it cannot overflow either.
constexpr bool fits(std::uint64_t size, std::uint64_t offset, std::uint64_t length) {
  return offset <= size && length <= size - offset;
}

// Whether a string lies wholly within the image.
inline bool lies(ImageBytes image, const TextSpan& string) {
  return fits(image.size(), string.position, std::uint64_t{string.units} * 2);
}

// A record of Size bytes that is known to lie within the image, as ByteView::record gives it: a
// field is read at an offset that the compiler tests against Size, so no read of one can fail or
// fall outside it.
template <std::uint32_t Size>
class Record {
 public:
  // Where the record begins in the image.
  std::uint64_t position() const { return position_; }

  template <std::uint32_t Offset>
  std::uint32_t u32() const {
    static_assert(Offset <= Size && 4 <= Size - Offset, "a field outside its record");
    return loadU32(data_ + Offset);
  }

 private:
  friend class ByteView;
  Record(const std::uint8_t* data, std::uint64_t position) : data_(data), position_(position) {}

  const std::uint8_t* data_;
  std::uint64_t position_;
};

// A range of bytes of a schema image that is known to lie within it. Every part taken of it is
// tested against its size when it is taken, and is empty (std::nullopt) when it does not lie
// wholly within the view.
class ByteView {
 public:
  ByteView() : image_(nullptr, 0), size_(0) {}  // empty
  explicit ByteView(ImageBytes image) : image_(image), size_(image.size()) {}

  // Where the view begins in the image, and how many bytes it holds.
  std::uint64_t position() const { return position_; }
  std::uint64_t size() const { return size_; }

  // The length bytes from offset, as a view of its own.
  [[nodiscard]] std::optional<ByteView> slice(std::uint64_t offset, std::uint64_t length) const {
    if (!fits(size_, offset, length)) return std::nullopt;
    ByteView part = *this;
    part.position_ = position_ + offset;
    part.size_ = length;
    return part;
  }

  // Little-endian fields at any offset, no alignment assumed.
  [[nodiscard]] std::optional<std::uint16_t> readU16(std::uint64_t offset) const {
    if (!fits(size_, offset, 2)) return std::nullopt;
    return loadU16(image_.data() + position_ + offset);
  }
  [[nodiscard]] std::optional<std::uint32_t> readU32(std::uint64_t offset) const {
    if (!fits(size_, offset, 4)) return std::nullopt;
    return loadU32(image_.data() + position_ + offset);
  }
  // The record of Size bytes at offset, whose fields are then read within it.
  template <std::uint32_t Size>
  [[nodiscard]] std::optional<Record<Size>> record(std::uint64_t offset) const {
    if (!fits(size_, offset, Size)) return std::nullopt;
    return Record<Size>(image_.data() + position_ + offset, position_ + offset);
  }

  // The string of byteLength / 2 code units at offset, left in the image. The odd last byte of
  // an odd length is not part of it but must lie within the view too.
  [[nodiscard]] MaybeSpan string(std::uint64_t offset, std::uint32_t byteLength) const {
    if (!fits(size_, offset, byteLength)) return std::nullopt;
    // Image positions fit 32 bits, as the image's length does.
    return TextSpan{static_cast<std::uint32_t>(position_ + offset), byteLength / 2};
  }

  // Whether the view begins with bytes.
  bool startsWith(std::string_view bytes) const;

 private:
  ImageBytes image_;
  std::uint64_t position_ = 0;
  std::uint64_t size_;
};

}  // namespace apiset

#pragma once

#include <cstdint>
#include <string_view>

#include "apiset_types.h"

namespace apiset {

// Every read of a schema image goes through inImage. Positions are 64-bit so that a base plus an
// offset taken from the file can be formed without wrapping; the test compares against what
// remains of the image, so it cannot overflow either.
inline bool inImage(const SchemaImage& image, std::uint64_t position, std::uint64_t length) {
  const std::uint64_t size = image.size();
  return position <= size && length <= size - position;
}

// Little-endian reads at any byte position, no alignment assumed. False when the field does not
// lie wholly within the image; the value is then left unchanged.
bool readU16(const SchemaImage& image, std::uint64_t position, std::uint16_t& value);
bool readU32(const SchemaImage& image, std::uint64_t position, std::uint32_t& value);

// The code units of string, copied unchanged. False when it does not lie wholly within the
// image; text is then left unchanged.
bool readUtf16(const SchemaImage& image, const SchemaString& string, Utf16String& text);

// The code unit at position, which must lie with the byte after it within the image.
inline std::uint16_t unitAt(const SchemaImage& image, std::uint64_t position) {
  return static_cast<std::uint16_t>(image[position] | (image[position + 1] << 8));
}

// Whether the bytes at position equal bytes.
bool bytesEqual(const SchemaImage& image, std::uint64_t position, std::string_view bytes);

}  // namespace apiset

#include "image_reader.h"

namespace apiset {

bool readU16(const SchemaImage& image, std::uint64_t position, std::uint16_t& value) {
  if (!inImage(image, position, 2)) return false;
  const std::uint8_t* p = image.data() + position;
  value = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  return true;
}

bool readU32(const SchemaImage& image, std::uint64_t position, std::uint32_t& value) {
  if (!inImage(image, position, 4)) return false;
  const std::uint8_t* p = image.data() + position;
  value = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
          (std::uint32_t{p[3]} << 24);
  return true;
}

bool readUtf16(const SchemaImage& image, const SchemaString& string, Utf16String& text) {
  if (!inImage(image, string.position, std::uint64_t{string.units} * 2)) return false;
  text.resize(string.units);
  for (std::size_t i = 0; i < string.units; ++i) {
    text[i] = static_cast<char16_t>(unitAt(image, string.position + 2 * std::uint64_t{i}));
  }
  return true;
}

bool bytesEqual(const SchemaImage& image, std::uint64_t position, std::string_view bytes) {
  if (!inImage(image, position, bytes.size())) return false;
  const std::uint8_t* p = image.data() + position;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (p[i] != static_cast<std::uint8_t>(bytes[i])) return false;
  }
  return true;
}

}  // namespace apiset

#include "apiset/image_reader.h"

namespace apiset {

bool ByteView::readU16(std::uint64_t offset, std::uint16_t& value) const {
  if (!fits(size_, offset, 2)) return false;
  const std::uint8_t* p = image_->data() + position_ + offset;
  value = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  return true;
}

bool ByteView::readU32(std::uint64_t offset, std::uint32_t& value) const {
  if (!fits(size_, offset, 4)) return false;
  const std::uint8_t* p = image_->data() + position_ + offset;
  value = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
          (std::uint32_t{p[3]} << 24);
  return true;
}

bool ByteView::string(std::uint64_t offset, std::uint32_t byteLength, TextSpan& text) const {
  if (!fits(size_, offset, byteLength)) return false;
  // Image positions fit 32 bits, as the image's length does.
  text = {static_cast<std::uint32_t>(position_ + offset), byteLength / 2};
  return true;
}

bool ByteView::startsWith(std::string_view bytes) const {
  if (!fits(size_, 0, bytes.size())) return false;
  const std::uint8_t* p = image_->data() + position_;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (p[i] != static_cast<std::uint8_t>(bytes[i])) return false;
  }
  return true;
}

bool readUtf16(const SchemaImage& image, const TextSpan& string, Utf16String& text) {
  if (!inImage(image, string.position, std::uint64_t{string.units} * 2)) return false;
  text.resize(string.units);
  for (std::size_t i = 0; i < string.units; ++i) {
    text[i] = static_cast<char16_t>(unitAt(image, string.position + 2 * std::uint64_t{i}));
  }
  return true;
}

}  // namespace apiset

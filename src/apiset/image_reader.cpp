#include "apiset/image_reader.h"

namespace apiset {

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

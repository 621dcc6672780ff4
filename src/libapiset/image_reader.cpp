/*
 * Compares a view's first bytes with a signature; a view shorter than the signature gives false,
 * without a read.
 */
#include "libapiset/image_reader.h"

namespace apiset {

bool ByteView::startsWith(std::string_view bytes) const {
  if (!fits(size_, 0, bytes.size())) return false;
  const std::uint8_t* p = image_.data() + position_;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (p[i] != static_cast<std::uint8_t>(bytes[i])) return false;
  }
  return true;
}

}  // namespace apiset

#pragma once

namespace apiset {

// Module and API set names compare as the loader compares them: ASCII A-Z folded to a-z, every
// other code unit as it is.
constexpr char16_t foldAscii(char16_t unit) {
  return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
}

}  // namespace apiset

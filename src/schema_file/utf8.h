#pragma once

#include <string>
#include <string_view>

namespace apiset {

// Conversions for hosts whose file names are UTF-8. A code unit that is no part of a valid
// sequence is carried over on its own (an unpaired surrogate as its three-byte form, an invalid
// byte as U+FFFD), so no conversion fails.
std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view text);

}  // namespace apiset

#pragma once

#include <cstddef>
#include <string_view>

namespace apiset {

// Nearly every text holds neither a line feed nor a unit above 0x00FF, and its bytes are then its
// units narrowed. Both are plain passes, which compilers turn into vector instructions.
inline bool narrowsPlainly(std::u16string_view text) {
  unsigned special = 0;
  for (const char16_t unit : text) {
    special |= static_cast<unsigned>(unit >> 8) | static_cast<unsigned>(unit == u'\n');
  }
  return special == 0;
}

inline char* narrowed(std::u16string_view text, char* out) {
  for (std::size_t k = 0; k < text.size(); ++k) out[k] = static_cast<char>(text[k]);
  return out + text.size();
}

// The bytes of text as a Windows console's text mode writes them in the C locale: one byte per
// code unit up to 0x00FF, a line feed as CR LF. Writes at most 2 * text.size() bytes from out and
// returns their end. Stops in front of the first unit above 0x00FF, which cannot be written, and
// sets stopped then; the bytes before it are written.
inline char* consoleBytes(std::u16string_view text, char* out, bool& stopped) {
  stopped = false;
  if (narrowsPlainly(text)) return narrowed(text, out);
  for (const char16_t unit : text) {
    if (unit > 0x00FF) {
      stopped = true;
      break;
    }
    if (unit == u'\n') *out++ = '\r';
    *out++ = static_cast<char>(unit);
  }
  return out;
}

}  // namespace apiset

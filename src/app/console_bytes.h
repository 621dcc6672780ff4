#pragma once

#include <string_view>

namespace apiset {

// The bytes of text as a Windows console's text mode writes them in the C locale: one byte per
// code unit up to 0x00FF, a line feed as CR LF. Writes at most 2 * text.size() bytes from out and
// returns their end. Stops in front of the first unit above 0x00FF, which cannot be written, and
// sets stopped then; the bytes before it are written.
inline char* consoleBytes(std::u16string_view text, char* out, bool& stopped) {
  stopped = false;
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

#include "schema_file/windows_directory_queries.h"

#include <windows.h>

namespace apiset {

namespace {
// Both functions return the length written on success and the size needed, terminator included,
// when the buffer is too small; only the first is a usable path.
unsigned answer(UINT result, unsigned size) { return result == 0 || result >= size ? 0 : result; }

// On Windows wchar_t is the UTF-16 code unit, so the buffer is passed as it is.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t must be a UTF-16 code unit");
}  // namespace

unsigned WindowsDirectoryQueries::getSystemDirectory(char16_t* buffer, unsigned size) {
  return answer(GetSystemDirectoryW(reinterpret_cast<wchar_t*>(buffer), size), size);
}

unsigned WindowsDirectoryQueries::getWindowsDirectory(char16_t* buffer, unsigned size) {
  return answer(GetWindowsDirectoryW(reinterpret_cast<wchar_t*>(buffer), size), size);
}

}  // namespace apiset

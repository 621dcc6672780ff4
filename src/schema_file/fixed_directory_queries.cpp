/*
 * Both queries pass their stored text to one helper, which copies it into the caller's buffer and
 * returns its length without the terminator.
 */
#include "schema_file/fixed_directory_queries.h"

#include <algorithm>
#include <utility>

namespace apiset {

namespace {
unsigned answer(const std::u16string& text, char16_t* buffer, unsigned size) {
  // Equality fails too, since the terminator needs a unit: with size 260, 259 units fit and 260 do
  // not. A failure leaves buffer untouched.
  if (text.empty() || text.size() >= size) return 0;
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = u'\0';
  return static_cast<unsigned>(text.size());
}
}  // namespace

FixedDirectoryQueries::FixedDirectoryQueries(std::u16string systemDirectory,
                                             std::u16string windowsDirectory)
    : systemDirectory_(std::move(systemDirectory)),
      windowsDirectory_(std::move(windowsDirectory)) {}

unsigned FixedDirectoryQueries::getSystemDirectory(char16_t* buffer, unsigned size) {
  return answer(systemDirectory_, buffer, size);
}

unsigned FixedDirectoryQueries::getWindowsDirectory(char16_t* buffer, unsigned size) {
  return answer(windowsDirectory_, buffer, size);
}

}  // namespace apiset

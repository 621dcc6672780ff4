#pragma once

#include <string>
#include <string_view>

#include "schema_file/directory_queries.h"

namespace apiset {

// Answers the directory queries with two texts fixed when the program is built, for hosts that
// have no Windows API. An empty text, or one that does not fit the buffer with its terminator,
// makes that query fail.
class FixedDirectoryQueries final : public DirectoryQueries {
 public:
  FixedDirectoryQueries(std::u16string systemDirectory, std::u16string windowsDirectory);
  unsigned getSystemDirectory(char16_t* buffer, unsigned size) override;
  unsigned getWindowsDirectory(char16_t* buffer, unsigned size) override;

 private:
  std::u16string systemDirectory_;
  std::u16string windowsDirectory_;
};

}  // namespace apiset

#pragma once

#include "schema_file/directory_queries.h"

namespace apiset {

// The directory queries answered by the Windows API. A path that does not fit the buffer with its
// terminator makes the query fail.
class WindowsDirectoryQueries final : public DirectoryQueries {
 public:
  unsigned getSystemDirectory(char16_t* buffer, unsigned size) override;
  unsigned getWindowsDirectory(char16_t* buffer, unsigned size) override;
};

}  // namespace apiset

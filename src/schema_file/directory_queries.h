#pragma once

namespace apiset {

constexpr unsigned kDirectoryBufferSize = 260;

// The two Windows directory queries. Each writes the directory's path, terminated, into buffer
// (size code units) and returns nonzero on success, 0 on failure.
class DirectoryQueries {
 public:
  virtual ~DirectoryQueries() = default;
  virtual unsigned getSystemDirectory(char16_t* buffer, unsigned size) = 0;
  virtual unsigned getWindowsDirectory(char16_t* buffer, unsigned size) = 0;
};

}  // namespace apiset

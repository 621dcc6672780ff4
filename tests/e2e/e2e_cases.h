#pragma once

// End-to-end cases shared by every build of the program: where a schema module is placed, and the
// exact bytes and status that a run must give. Each runner maps the two places onto its own
// system: the system directory that the program sees, and the directory that its Sysnative
// alias reaches.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "schema_file/schema_image.h"

namespace apiset::e2e {

enum class Place { kNowhere, kSystemDirectory, kSysnative };
enum class Content { kFile, kDirectory, kSymlinkLoop, kFifo, kSocket, kCharacterDevice };

// A FIFO, a socket or a device node cannot lie in a Windows directory: only runners on a POSIX
// file system run these cases.
inline bool needsPosixFileSystem(Content content) {
  return content == Content::kFifo || content == Content::kSocket ||
         content == Content::kCharacterDevice;
}

struct EndToEndCase {
  std::string name;  // a valid test name: letters, digits and underscores
  Place place = Place::kSystemDirectory;
  Content content = Content::kFile;
  SchemaImage module;  // the file's bytes; empty for an empty file
  std::vector<std::string> arguments;
  bool stdoutToDevFull = false;
  // When nonzero, the largest file in bytes that the program may write (RLIMIT_FSIZE).
  std::uint64_t fileSizeLimit = 0;
  std::string expectedStdout;
  int expectedStatus = 0;
  bool expectsErrorLine = false;  // one line on standard error
  // When nonzero, a run still going after this long is stopped and the case fails.
  std::chrono::milliseconds endsWithin{0};
};

std::vector<EndToEndCase> endToEndCases();

}  // namespace apiset::e2e

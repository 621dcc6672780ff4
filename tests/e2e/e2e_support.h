#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "e2e_cases.h"

namespace apiset::e2e {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the case's module where it belongs, given the directories that the program under test sees
// as its system directory and through its Sysnative alias. Neither may hold a module already.
inline void placeModule(const EndToEndCase& c, const std::filesystem::path& systemDirectory,
                        const std::filesystem::path& sysnative) {
  if (c.place == Place::kNowhere) return;
  const std::filesystem::path directory =
      c.place == Place::kSystemDirectory ? systemDirectory : sysnative;
  std::filesystem::create_directories(directory);
  const std::filesystem::path module = directory / "apisetschema.dll";
  switch (c.content) {
    case Content::kFile: {
      std::ofstream out(module, std::ios::binary);
      out.write(reinterpret_cast<const char*>(c.module.data()),
                static_cast<std::streamsize>(c.module.size()));
      break;
    }
    case Content::kDirectory:
      std::filesystem::create_directory(module);
      break;
    case Content::kSymlinkLoop:
      std::filesystem::create_symlink("apisetschema.dll", module);
      break;
    case Content::kFifo:
      ASSERT_EQ(::mkfifo(module.c_str(), 0644), 0) << std::strerror(errno);
      break;
    case Content::kSocket:
      ASSERT_EQ(::mknod(module.c_str(), S_IFSOCK | 0644, 0), 0) << std::strerror(errno);
      break;
    case Content::kCharacterDevice:  // making a device node takes privileges; a link to one does
                                     // not
      std::filesystem::create_symlink("/dev/zero", module);
      break;
  }
}

// What one run of a program gave.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The same judgement for every build: exact stdout bytes, the status, and standard error empty
// or one line naming the error.
inline void expectOutcome(const EndToEndCase& c, const RunResult& result) {
  EXPECT_EQ(result.status, c.expectedStatus);
  EXPECT_EQ(result.out, c.expectedStdout);
  if (c.expectsErrorLine) {
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(result.err.rfind("apiset-table: ", 0), 0u) << result.err;
  } else {
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace apiset::e2e

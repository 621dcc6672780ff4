#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apiset/schema.h"
#include "apiset_map.h"
#include "app/load_sequence.h"
#include "schema_file/directory_queries.h"
#include "schema_file/fixed_directory_queries.h"

namespace apiset::test {

// A directory of its own under the system's temporary directory, removed with its contents.
class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "apiset-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDirectory() { std::filesystem::remove_all(path_); }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The program's table, readCompactTable's, copied out as strings, to compare with one written out.
inline bool decodeToMap(const SchemaImage& image, ApiSetMap& map) {
  const Expected<Table> lines = readCompactTable(image.data(), image.size());
  map = lines ? copyApiSetMap(*lines) : ApiSetMap{};
  return lines.ok();
}

inline std::u16string u16(const std::filesystem::path& path) {
  const std::string text = path.string();
  return std::u16string(text.begin(), text.end());
}

// Directory queries that answer given texts (an empty text fails) and count the calls.
class CountingQueries final : public DirectoryQueries {
 public:
  CountingQueries(std::u16string system, std::u16string windows)
      : answers_(std::move(system), std::move(windows)) {}
  unsigned getSystemDirectory(char16_t* buffer, unsigned size) override {
    ++systemCalls;
    return answers_.getSystemDirectory(buffer, size);
  }
  unsigned getWindowsDirectory(char16_t* buffer, unsigned size) override {
    ++windowsCalls;
    return answers_.getWindowsDirectory(buffer, size);
  }
  int systemCalls = 0;
  int windowsCalls = 0;

 private:
  FixedDirectoryQueries answers_;
};

// A table of map's entries in its order, their strings laid out one after another in an image of
// their own.
inline ApiSetTable tableOf(const ApiSetMap& map) {
  std::vector<std::uint8_t> bytes;
  const auto place = [&](const Utf16String& text) {
    const auto position = static_cast<std::uint32_t>(bytes.size());
    for (const char16_t unit : text) {
      bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return position;
  };
  std::vector<Table::Line> lines;
  for (const auto& [name, host] : map) {
    const std::uint32_t namePosition = place(name);
    const std::uint32_t hostPosition = place(host);
    lines.push_back({namePosition, static_cast<std::uint32_t>(name.size()), hostPosition,
                     static_cast<std::uint32_t>(host.size())});
  }
  ApiSetTable table;
  if (!bytes.empty()) {
    std::copy(bytes.begin(), bytes.end(), table.image.makeRoom(bytes.size()));
  }
  // The image is complete, so the lines can count from where it lies.
  table.lines = Table(table.image.data(), std::move(lines));
  return table;
}

}  // namespace apiset::test

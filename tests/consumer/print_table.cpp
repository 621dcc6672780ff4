// Prints the redirection table of the schema module FILE as apiset-table does: "name => host",
// CR LF, one byte per code unit. Status 1 when the module does not decode, 2 when it cannot be
// read (the reason goes to standard error), 3 when the table cannot be written in full: a code
// unit above 0xFF, which stops the output in front of it, or a write error. With --compact the
// table is read by readCompactTable (apiset 1.1), the same lines at 16 bytes each, not 32.
//   print-table [--compact] FILE

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "apiset/schema.h"

namespace {

// The whole file into bytes; false, with errno set, when it cannot be opened or read.
bool readFile(const char* path, std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::uint8_t block[1 << 16];
  while (const std::size_t got = std::fread(block, 1, sizeof block, file)) {
    bytes.insert(bytes.end(), block, block + got);
  }
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  errno = error;
  return !failed;
}

// Writes text one byte per code unit; false at a code unit above 0xFF or a write error.
bool put(const apiset::Text& text) {
  for (std::uint32_t k = 0; k < text.units; ++k) {
    if (text[k] > 0xFF || std::putchar(static_cast<int>(text[k])) == EOF) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool compact = argc == 3 && std::strcmp(argv[1], "--compact") == 0;
  if (argc != (compact ? 3 : 2)) {
    std::fputs("usage: print-table [--compact] FILE\n", stderr);
    return 2;
  }
  const char* const path = argv[argc - 1];
  std::vector<std::uint8_t> bytes;
  if (!readFile(path, bytes)) {
    std::fprintf(stderr, "print-table: %s: %s\n", path, std::strerror(errno));
    return 2;
  }
  // Either table: its lines are Redirections.
  const auto print = [path](const auto& table) {
    if (!table) {
      std::fprintf(stderr, "print-table: %s: %s at byte %llu\n", path,
                   apiset::reasonName(table.status().reason),
                   static_cast<unsigned long long>(table.status().offset));
      return 1;
    }
    for (const apiset::Redirection& line : *table) {
      if (!put(line.name) || std::fputs(" => ", stdout) == EOF || !put(line.host) ||
          std::fputs("\r\n", stdout) == EOF) {
        return 3;
      }
    }
    return std::fflush(stdout) == 0 ? 0 : 3;
  };
  return compact ? print(apiset::readCompactTable(bytes.data(), bytes.size()))
                 : print(apiset::readTable(bytes.data(), bytes.size()));
}

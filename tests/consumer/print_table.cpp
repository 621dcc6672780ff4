// Prints the redirection table of the schema module FILE as apiset-table does: "name => host",
// CR LF, one byte per code unit. Status 1 when the module does not decode (the reason goes to
// standard error), 3 at a code unit above 0xFF, which stops the output in front of it.
//   print-table FILE

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "apiset/schema.h"

namespace {

// Writes text one byte per code unit; false at the first code unit above 0xFF.
bool put(const apiset::Text& text) {
  for (std::uint32_t k = 0; k < text.units; ++k) {
    if (text[k] > 0xFF) return false;
    std::putchar(static_cast<int>(text[k]));
  }
  return true;
}

bool put(const char* ascii) { return std::fputs(ascii, stdout) >= 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: print-table FILE\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "print-table: cannot read %s\n", argv[1]);
    return 2;
  }
  const auto table = apiset::readTable(bytes.data(), bytes.size());
  if (!table) {
    std::fprintf(stderr, "print-table: %s: %s at byte %llu\n", argv[1],
                 apiset::reasonName(table.status().reason),
                 static_cast<unsigned long long>(table.status().offset));
    return 1;
  }
  for (const apiset::Redirection& line : *table) {
    if (!put(line.name) || !put(" => ") || !put(line.host) || !put("\r\n")) return 3;
  }
  return std::fflush(stdout) == 0 ? 0 : 3;
}

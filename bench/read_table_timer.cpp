// The C++ library's readTable alone on a module already in memory, for the Python module's
// benchmark (bench/python_bench.py), which compares it with read_table: one call that is not
// timed (it pays for the process's first touch of the memory that the calls use, which a
// long-lived process has paid already), then NUMBER calls, whose mean it prints in seconds with
// the number of lines. Built against the installed library, as a consumer builds.
//   read-table-timer MODULE NUMBER

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "apiset/schema.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: read-table-timer MODULE NUMBER\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const int number = std::max(1, std::atoi(argv[2]));
  const auto first = apiset::readTable(bytes.data(), bytes.size());
  if (!first) {
    std::fprintf(stderr, "read-table-timer: %s\n", apiset::reasonName(first.status().reason));
    return 1;
  }
  std::size_t lines = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int call = 0; call < number; ++call)
    lines += apiset::readTable(bytes.data(), bytes.size())->size();
  const auto end = std::chrono::steady_clock::now();
  std::printf("%.9f %zu\n", std::chrono::duration<double>(end - start).count() / number,
              lines / number);
  return 0;
}

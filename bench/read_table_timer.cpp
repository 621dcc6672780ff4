// The C++ library's readTable alone on a module already in memory: the median of ROUNDS calls
// after one that is not timed (it pays for the process's first touch of the memory that the
// calls use, which a long-lived process has paid already), in seconds, for the Python module's
// benchmark (bench/python_bench.py), which compares it with read_table. Built against the
// installed library, as a consumer builds.
//   read-table-timer MODULE ROUNDS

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
    std::fputs("usage: read-table-timer MODULE ROUNDS\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const int rounds = std::max(1, std::atoi(argv[2]));
  std::vector<double> seconds;
  std::size_t lines = 0;
  for (int round = -1; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const auto table = apiset::readTable(bytes.data(), bytes.size());
    const auto end = std::chrono::steady_clock::now();
    if (!table) {
      std::fprintf(stderr, "read-table-timer: %s\n", apiset::reasonName(table.status().reason));
      return 1;
    }
    lines = table->size();
    if (round >= 0) seconds.push_back(std::chrono::duration<double>(end - start).count());
  }
  std::nth_element(seconds.begin(), seconds.begin() + rounds / 2, seconds.end());
  std::printf("%.6f %zu\n", seconds[rounds / 2], lines);
  return 0;
}

// The C++ library's readSchema alone on a module already in memory: the time of each of NUMBER
// calls, of which it prints the median in milliseconds, the number of value entries the entries
// view in all, the number decoded, and the process's peak resident set size in KiB. Built against
// the installed library, as a consumer builds.
//   read-schema-timer MODULE NUMBER

#include <sys/resource.h>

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
    std::fputs("usage: read-schema-timer MODULE NUMBER\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const int number = std::max(1, std::atoi(argv[2]));
  std::vector<double> times;
  std::uint64_t viewed = 0;
  std::size_t decoded = 0;
  for (int call = 0; call < number; ++call) {
    const auto start = std::chrono::steady_clock::now();
    const auto schema = apiset::readSchema(bytes.data(), bytes.size());
    const auto end = std::chrono::steady_clock::now();
    if (!schema) {
      std::fprintf(stderr, "read-schema-timer: %s\n", apiset::reasonName(schema.status().reason));
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    viewed = 0;
    for (const apiset::Entry& entry : schema->entries) viewed += entry.values.size();
    decoded = schema->values->size();
  }
  std::sort(times.begin(), times.end());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.3f %llu %zu %ld\n", times[times.size() / 2],
              static_cast<unsigned long long>(viewed), decoded, usage.ru_maxrss);
  return 0;
}

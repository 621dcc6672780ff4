// Writes a benchmark module: DIRECTORY/apisetschema.dll with COUNT single-value API sets in name
// order (flat) or in scattered order (scattered), or with COUNT aliases in one chain queued in the
// worst order, or with COUNT aliases whose names lie on one string of UNITS code units (default
// 300,000): all the whole string (shared-name), or each starting one unit later than the one
// before (sliding-names), or with COUNT API sets whose names of UNITS units (default COUNT) all
// begin with a unit that the report cannot write (unwritable).
//   make-bench-module DIRECTORY COUNT [flat|scattered|chain|shared-name|sliding-names|unwritable
//                                      [UNITS]]

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_modules.h"

int main(int argc, char** argv) {
  const std::string shape = argc > 3 ? argv[3] : "flat";
  const bool unwritable = shape == "unwritable";
  const bool overlapping = shape == "shared-name" || shape == "sliding-names" || unwritable;
  if (argc < 3 || argc > (overlapping ? 5 : 4) ||
      (shape != "flat" && shape != "scattered" && shape != "chain" && !overlapping)) {
    std::cerr << "usage: make-bench-module DIRECTORY COUNT [flat|scattered|chain|shared-name|"
                 "sliding-names|unwritable [UNITS]]\n";
    return 2;
  }
  const std::size_t count = std::strtoull(argv[2], nullptr, 10);
  const auto units = static_cast<std::uint32_t>(argc > 4     ? std::strtoul(argv[4], nullptr, 10)
                                                : unwritable ? count
                                                             : 300000);
  if (overlapping && units == 0) {
    std::cerr << "make-bench-module: UNITS must be at least 1\n";
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  namespace bench = apiset::bench;
  const apiset::SchemaImage image =
      unwritable ? bench::unwritableNamesModule(static_cast<std::uint32_t>(count), units)
      : overlapping
          ? bench::overlappingNameModule(count, units, shape == "sliding-names" ? 1 : 0)
          : apiset::fixture::buildImage(shape == "flat"        ? bench::flatApiSets(count)
                                        : shape == "scattered" ? bench::scatteredApiSets(count)
                                                               : bench::chainApiSets(count))
                .bytes;
  const std::filesystem::path module = directory / "apisetschema.dll";
  std::ofstream out(module, std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) {
    std::cerr << "make-bench-module: cannot write " << module << '\n';
    return 1;
  }
  std::cout << module.string() << '\n';
  return 0;
}

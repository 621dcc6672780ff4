// Writes a benchmark module, DIRECTORY/apisetschema.dll, and prints its path.
//   make-bench-module DIRECTORY COUNT [SHAPE [UNITS]]
// SHAPE, in the layout of Windows 7 and 8 unless it begins with win10-:
//   flat            COUNT single-value API sets in name order (the default)
//   scattered       the same, entry i named after (i * 7919) mod COUNT
//   chain           COUNT aliases in one chain queued in the worst order
//   shared-name     COUNT aliases all named by one string of UNITS code units (default 300,000)
//   sliding-names   the same, alias i's name starting i units in; both fail to load by design
//   unwritable      COUNT API sets whose names of UNITS units (default COUNT) begin with U+0100
//   win10-flat, win10-scattered   as flat and scattered, in the layout of Windows 10 and 11
//   win10-sliding   COUNT API sets whose names start i units into one text of UNITS units
//                   (default 1,000,000) of U+0100, which cannot be written

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "named_shapes.h"

int main(int argc, char** argv) {
  using namespace apiset::bench;
  const std::string shape = argc > 3 ? argv[3] : "flat";
  if (argc < 3 || argc > (takesUnits(shape) ? 5 : 4) || !knownShape(shape)) {
    std::cerr << "usage: make-bench-module DIRECTORY COUNT [flat|scattered|chain|shared-name|"
                 "sliding-names|unwritable|win10-flat|win10-scattered|win10-sliding [UNITS]]\n";
    return 2;
  }
  const std::size_t count = std::strtoull(argv[2], nullptr, 10);
  const auto units = static_cast<std::uint32_t>(argc > 4 ? std::strtoul(argv[4], nullptr, 10)
                                                         : defaultUnits(shape, count));
  if (takesUnits(shape) && units == 0) {
    std::cerr << "make-bench-module: UNITS must be at least 1\n";
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  const apiset::SchemaImage image = shapeModule(shape, count, units);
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

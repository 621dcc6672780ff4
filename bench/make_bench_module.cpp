// Writes a benchmark module: DIRECTORY/apisetschema.dll with COUNT single-value API sets, or with
// COUNT aliases in one chain queued in the worst order, or with COUNT aliases that share one name
// of 300,000 code units.
//   make-bench-module DIRECTORY COUNT [flat|chain|shared-name]

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_modules.h"

int main(int argc, char** argv) {
  const std::string shape = argc > 3 ? argv[3] : "flat";
  if (argc < 3 || argc > 4 || (shape != "flat" && shape != "chain" && shape != "shared-name")) {
    std::cerr << "usage: make-bench-module DIRECTORY COUNT [flat|chain|shared-name]\n";
    return 2;
  }
  const std::size_t count = std::strtoull(argv[2], nullptr, 10);
  const std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  const apiset::SchemaImage image =
      shape == "shared-name"
          ? apiset::bench::sharedNameModule(count, 300000)
          : apiset::fixture::buildImage(shape == "flat" ? apiset::bench::flatApiSets(count)
                                                        : apiset::bench::chainApiSets(count))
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

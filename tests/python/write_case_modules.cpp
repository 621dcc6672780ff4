// Writes the module of each end-to-end case that places a file, DIRECTORY/<case>.dll, for the
// Python tests to read beside the program's output on it.
//   write-case-modules DIRECTORY

#include <filesystem>
#include <fstream>
#include <iostream>

#include "e2e_cases.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write-case-modules DIRECTORY\n";
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  for (const apiset::e2e::EndToEndCase& c : apiset::e2e::endToEndCases()) {
    if (c.place == apiset::e2e::Place::kNowhere || c.content != apiset::e2e::Content::kFile ||
        c.stdoutToDevFull) {
      continue;
    }
    const std::filesystem::path path = directory / (c.name + ".dll");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(c.module.data()),
              static_cast<std::streamsize>(c.module.size()));
    out.close();
    if (!out) {
      std::cerr << "write-case-modules: cannot write " << path << '\n';
      return 1;
    }
  }
  return 0;
}

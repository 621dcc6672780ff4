// Writes pe_imports_fuzzer's seeds: PE32 and PE32+ images of the three directories
// (support/fixture/pe_image_builder.h), and variants next to their bounds.
//   make-pe-imports-seeds DIRECTORY

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pe_image_builder.h"

namespace {

using apiset::fixture::PeImage;
using apiset::fixture::PeSection;

PeImage sound(bool plus) {
  PeImage image;
  image.plus = plus;
  image.sections.push_back({0x1000, std::vector<std::uint8_t>(0x40, 0xCC)});
  image.sections.push_back({0x2000, {}});
  // Both sections are pushed before data is bound, because a later push_back could reallocate the
  // vector and leave the reference dangling.
  PeSection& data = image.sections[1];
  image.directory(
      1, apiset::fixture::putImportTable(data, {"KERNEL32.dll", "api-ms-win-core-a-l1-1-0.dll"}),
      40);
  image.directory(13, apiset::fixture::putDelayTable(data, {"api-ms-win-core-a-l1-1-0.dll"}), 64);
  apiset::fixture::putExports(image, data, "b.dll", {"api-ms-win-core-a-l1-1-0.F", "", "NTDLL.#3"},
                              0x1000);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make-pe-imports-seeds DIRECTORY\n";
    return 2;
  }
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
  // Each pass adds three seeds, six in all from pe32 to pe32plus-cut-names, and each variant is
  // changed from a fresh image.
  for (bool plus : {false, true}) {
    const std::string form = plus ? "pe32plus" : "pe32";
    seeds.emplace_back(form, sound(plus).build());
    PeImage zeros = sound(plus);
    zeros.sections[1].virtualSize = 0x1000;  // tables and names may run into the zeros
    zeros.padding = 'X';
    seeds.emplace_back(form + "-zero-fill", zeros.build());
    PeImage cut = sound(plus);
    // The directories were set in sound, before this cut, and nothing here adjusts them to the
    // three bytes lost.
    cut.sections[1].data.resize(cut.sections[1].data.size() - 3);
    seeds.emplace_back(form + "-cut-names", cut.build());
  }
  bool ok = true;
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered and sets failbit if that fails, so the one test below
    // catches a failed open, write or flush.
    out.close();
    if (!out) {
      std::cerr << "make-pe-imports-seeds: cannot write " << name << '\n';
      // The loop goes on to the remaining seeds, and the exit status reports the failure.
      ok = false;
    }
  }
  return ok ? 0 : 1;
}

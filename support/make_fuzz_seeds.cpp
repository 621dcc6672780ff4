// Writes the fuzz targets' seed corpora from the fixture writer: sound namespaces of several
// shapes and malformed variants of them, each just past or just short of a bound, so that the
// fuzzers start next to the decisions that the stages make; and modules of real size, which the
// fuzz runs would cut to their -max_len, for a run of their own.
//   make-fuzz-seeds DIRECTORY    writes DIRECTORY/schema_image_fuzzer/*, resolution_fuzzer/*,
//                                name_identity_fuzzer/*, resolver_fuzzer/*, large_table_fuzzer/*
//                                and large/schema_image_fuzzer/*

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "module_shapes.h"
#include "schema_fixture.h"

namespace {

namespace fs = std::filesystem;
using apiset::SchemaImage;
using apiset::fixture::alias;
using apiset::fixture::ApiSetSpec;
using apiset::fixture::buildImage;
using apiset::fixture::BuiltImage;
using apiset::fixture::ImageSpec;
using apiset::fixture::putU32;
using apiset::fixture::single;
namespace field = apiset::fixture::field;

bool writeSeed(const fs::path& directory, const std::string& name, const SchemaImage& bytes) {
  std::ofstream out(directory / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::cerr << "make-fuzz-seeds: cannot write " << (directory / name) << '\n';
  return static_cast<bool>(out);
}

// n aliases, each referring to the one after it in table order, the last to a single-value API
// set: every sweep of the queue resolves one link.
std::vector<ApiSetSpec> chain(std::size_t n) {
  std::vector<ApiSetSpec> apiSets;
  for (std::size_t i = 0; i < n; ++i) {
    apiSets.push_back(alias(
        u"api-chain-" + std::u16string(1, u'a' + i % 26) + u"-" + std::u16string(1, u'a' + i / 26),
        i + 1));
  }
  apiSets.push_back(single(u"api-chain-end", u"end.dll"));
  return apiSets;
}

struct Variant {
  const char* name;
  std::function<void(BuiltImage&)> patch;
};

std::vector<Variant> malformedVariants() {
  const auto entry = apiset::fixture::setEntry<BuiltImage>;
  const auto value = apiset::fixture::setValue<BuiltImage>;
  return {
      {"size-past-image",
       [](BuiltImage& b) {
         putU32(b.bytes, b.layout.sectionHeader + field::kSizeOfRawData, b.layout.rawSize + 1);
       }},
      {"pointer-at-end",
       [](BuiltImage& b) {
         putU32(b.bytes, b.layout.sectionHeader + field::kPointerToRawData,
                static_cast<std::uint32_t>(b.bytes.size()));
       }},
      {"entry-count-wraps",
       [](BuiltImage& b) { putU32(b.bytes, b.layout.rawData + field::kEntryCount, 0x15555556); }},
      {"entry-count-past-size",
       [](BuiltImage& b) {
         putU32(b.bytes, b.layout.rawData + field::kEntryCount, b.layout.rawSize / 12 + 1);
       }},
      {"name-past-size", [=](BuiltImage& b) { entry(b, 1, field::kNameLength, b.layout.rawSize); }},
      {"odd-name-length", [=](BuiltImage& b) { entry(b, 0, field::kNameLength, 7); }},
      {"values-at-size-end",
       [=](BuiltImage& b) { entry(b, 2, field::kValuesOffset, b.layout.rawSize - 19); }},
      {"value-count-3", [=](BuiltImage& b) { value(b, 3, field::kValueCount, 3); }},
      {"value-count-0", [=](BuiltImage& b) { value(b, 1, field::kValueCount, 0); }},
      {"host-past-size", [=](BuiltImage& b) { value(b, 4, field::kHostLength, b.layout.rawSize); }},
      {"alias-to-missing-offset",
       [=](BuiltImage& b) { value(b, 0, field::kRefNameOffset, 0xFFFFFFF0); }},
      {"alias-to-itself",
       [=](BuiltImage& b) {
         value(b, 10, field::kRefNameOffset, b.layout.nameOffsets.at(10));
         value(b, 11, field::kRefNameOffset, b.layout.nameOffsets.at(10));
       }},
      {"two-entries-share-a-name-offset",
       [=](BuiltImage& b) { entry(b, 3, field::kNameOffset, b.layout.nameOffsets.at(2)); }},
      {"lfanew-past-image", [](BuiltImage& b) { putU32(b.bytes, 60, 0xFFFFFFF0); }},
  };
}

// name_identity_fuzzer's input: a comparedDirectlyBelow byte, a byte of the name count and the
// entries filed before, five bytes per name (flags, position, units) and the image. Names with
// flags 0 that lie within the image are taken as they stand.
struct SeedName {
  std::uint8_t flags;
  std::uint32_t position;  // the low 16 bits
  std::uint32_t units;     // the low 16 bits
};

SchemaImage nameIdentitySeed(std::uint8_t comparedDirectlyBelow, std::uint8_t filedBefore,
                             const std::vector<SeedName>& names, const SchemaImage& image) {
  SchemaImage bytes = {comparedDirectlyBelow,
                       static_cast<std::uint8_t>(filedBefore << 6 | names.size())};
  for (const SeedName& name : names) {
    bytes.push_back(name.flags);
    for (const std::uint32_t value : {name.position, name.units}) {
      bytes.push_back(static_cast<std::uint8_t>(value));
      bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
  }
  bytes.insert(bytes.end(), image.begin(), image.end());
  return bytes;
}

SchemaImage utf16le(const std::u16string& text) {
  SchemaImage bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// Texts where doubling never tells positions apart and where it soon does, units of 0x8000 and
// more, the sample schema's own names, and names past the image.
bool writeNameIdentitySeeds(const fs::path& directory) {
  fs::create_directories(directory);
  bool ok = true;

  std::vector<SeedName> names;
  for (std::uint32_t i = 0; i < 40; ++i) {
    names.push_back({0, i * 5, (i * 7) % ((200 - i * 5) / 2 + 1)});
  }
  ok &= writeSeed(directory, "one-byte-throughout",
                  nameIdentitySeed(0, 0, names, SchemaImage(200, 0x41)));

  std::u16string period;
  for (int i = 0; i < 50; ++i) period += u"abc";
  names.clear();
  for (std::uint32_t i = 0; i < 48; ++i) {
    names.push_back({0, i * 6 + i % 2, 1 + i * 5 % ((300 - i * 6 - i % 2) / 2)});
  }
  ok &= writeSeed(directory, "period-three", nameIdentitySeed(2, 1, names, utf16le(period)));

  // Random bytes with a stretch repeated at an odd offset, and names paired across the two.
  std::mt19937 engine(20240611);
  SchemaImage random(1024);
  for (std::uint8_t& b : random) b = static_cast<std::uint8_t>(engine());
  std::copy_n(random.begin() + 100, 300, random.begin() + 601);
  names.clear();
  for (std::uint32_t i = 0; i < 30; ++i) {
    const std::uint32_t offset = engine() % 200;
    const std::uint32_t units = 1 + engine() % ((300 - offset) / 2);
    names.push_back({0, 100 + offset, units});
    names.push_back({0, 601 + offset, units});
  }
  ok &= writeSeed(directory, "random-with-a-copy", nameIdentitySeed(1, 0, names, random));

  const SchemaImage wide =
      utf16le(std::u16string(u"\uFFFF\u8000\u0000\uFFFF\u8000\u0000\u7FFF\u0000\u0000", 9));
  names.clear();
  for (std::uint32_t position = 0; position < 18; ++position) {
    names.push_back({0, position, (18 - position) / 2});
    if (position <= 16) names.push_back({0, position, 1});
  }
  ok &= writeSeed(directory, "wide-units", nameIdentitySeed(0, 0, names, wide));

  const auto sample = apiset::fixture::sampleApiSets();
  const BuiltImage built = buildImage(sample);
  names.clear();
  for (std::size_t i = 0; i < sample.size() && names.size() < 63; ++i) {
    names.push_back({0, built.layout.rawData + built.layout.nameOffsets.at(i),
                     static_cast<std::uint32_t>(sample[i].name.size())});
  }
  ok &= writeSeed(directory, "sample-names-ranked", nameIdentitySeed(0, 0, names, built.bytes));
  ok &= writeSeed(directory, "sample-names-direct", nameIdentitySeed(255, 2, names, built.bytes));

  // A repeat, a name whose doubled units wrap, one a unit past the end, one past the end.
  const std::vector<SeedName> outside = {{0, 0, 3},  {12, 0, 0},  {0, 1, 2},
                                         {14, 2, 1}, {15, 11, 1}, {15, 13, 0}};
  ok &= writeSeed(directory, "outside-the-image",
                  nameIdentitySeed(255, 3, outside, utf16le(u"abcdef")));
  return ok;
}

// resolver_fuzzer's input: a byte of the query's length, the name and the importer one byte per
// code unit with a 0 byte between them, a byte of variants, then the module.
SchemaImage resolverSeed(const std::string& name, const std::string& importer,
                         std::uint8_t variants, const SchemaImage& module) {
  std::string query = name;
  if (!importer.empty()) query += std::string(1, '\0') + importer;
  SchemaImage bytes = {static_cast<std::uint8_t>(query.size())};
  bytes.insert(bytes.end(), query.begin(), query.end());
  bytes.push_back(variants);
  bytes.insert(bytes.end(), module.begin(), module.end());
  return bytes;
}

// Names of the sample system in both layouts, with and without an importer that has hosts of its
// own, in other cases, with other version numbers, with a path, and names of no API set.
bool writeResolverSeeds(const fs::path& directory) {
  fs::create_directories(directory);
  using apiset::fixture::win10;
  const auto sample = apiset::fixture::sampleApiSets();
  apiset::fixture::Win10ImageSpec modern;
  for (const ApiSetSpec& apiSet : sample) modern.apiSets.push_back(win10(apiSet.name, apiSet.host));
  modern.apiSets[4].values.push_back({u"kernel32.dll", u"kernel32-own.dll"});
  modern.apiSets[4].values.push_back({u"app.exe", u""});
  modern.apiSets[6].values.clear();
  modern.apiSets.push_back(win10(u"ext-ms-win-shell-l1-1-0", u"shell32.dll"));
  const apiset::fixture::BuiltWin10Image built10 = apiset::fixture::buildWin10Image(modern);
  const SchemaImage& win10Module = built10.bytes;
  // The same hash table in descending order, and the hashes of another factor: the loader's
  // answers, which a search of the names would not give.
  SchemaImage reversedHashes = win10Module;
  const std::uint64_t hashTable = std::uint64_t{built10.layout.rawData} + built10.layout.hashTable;
  const std::size_t count = modern.apiSets.size();
  for (std::size_t k = 0; k < count; ++k) {
    std::copy_n(win10Module.begin() + hashTable + 8 * (count - 1 - k), 8,
                reversedHashes.begin() + hashTable + 8 * k);
  }
  SchemaImage otherFactor = win10Module;
  putU32(otherFactor, built10.layout.rawData + apiset::layout::win10::kHashFactorOffset, 37);
  const SchemaImage win7Module = buildImage(apiset::fixture::windows7ApiSets()).bytes;
  const SchemaImage sampleModule = buildImage(sample).bytes;
  struct Seed {
    const char* file;
    const char* name;
    const char* importer;
    std::uint8_t variants;
    const SchemaImage& module;
  };
  const Seed seeds[] = {
      {"win10-file", "api-ms-win-core-file-l1-2-9.dll", "", 0x51, win10Module},
      {"win10-file-importer", "API-MS-WIN-CORE-FILE-L1-2-0", "C:\\Windows\\KERNEL32.DLL", 0xA6,
       win10Module},
      {"win10-empty-importer-host", "api-ms-win-core-file-l1-2-4", "app.exe", 0x3B, win10Module},
      {"win10-no-values", "api-ms-win-core-handle-l1-1-0", "", 0xF0, win10Module},
      {"win10-ext", "ext-ms-win-shell-l1-1-9", "a.dll", 0x0E, win10Module},
      {"win10-other-level", "api-ms-win-core-file-l2-2-4", "", 0x44, win10Module},
      {"win10-path", "dir\\api-ms-win-core-file-l1-2-4", "", 0x00, win10Module},
      {"win10-reversed-hashes", "api-ms-win-core-com-l1-1-0", "x.dll", 0x6D, reversedHashes},
      {"win10-other-factor", "api-ms-win-core-debug-l1-1-5", "", 0x81, otherFactor},
      {"win7-alias", "api-ms-win-core-processthreads-l1-1-8.dll", "", 0x92, sampleModule},
      {"win7-importer", "API-MS-Win-Core-Path-L1-1-0", "kernel32.dll", 0x35, win7Module},
      {"win7-not-api", "kernel32.dll", "x\\y.exe", 0xC7, win7Module},
  };
  bool ok = true;
  for (const Seed& seed : seeds) {
    ok &= writeSeed(directory, seed.file,
                    resolverSeed(seed.name, seed.importer, seed.variants, seed.module));
  }
  return ok;
}

// large_table_fuzzer's input, as its header describes it: the layout, order and shape byte, the
// count above 65,472, the seed, the shares of forms, the repeat, the hosts, and faults of a kind
// at a 16-bit fraction of the table.
struct LargeTable {
  const char* file;
  bool modern;
  std::uint8_t order;
  std::uint8_t shape;
  std::uint16_t above;
  std::uint8_t seed;
  std::uint8_t shares;
  std::uint8_t repeatEvery;
  std::uint8_t hosts;
  std::vector<std::pair<std::uint8_t, std::uint16_t>> faults;
};

SchemaImage largeTableSeed(const LargeTable& t) {
  SchemaImage bytes = {static_cast<std::uint8_t>((t.modern ? 1 : 0) | t.order << 1 | t.shape << 3),
                       static_cast<std::uint8_t>(t.above),
                       static_cast<std::uint8_t>(t.above >> 8),
                       t.seed,
                       t.shares,
                       t.repeatEvery,
                       t.hosts};
  for (const auto& [kind, where] : t.faults) {
    bytes.push_back(kind);
    bytes.push_back(static_cast<std::uint8_t>(where));
    bytes.push_back(static_cast<std::uint8_t>(where >> 8));
  }
  return bytes;
}

// Both layouts, every shape and order, both sides of 65,536 entries, every form, repeated names,
// and faults in one part, in several, and two on one entry.
bool writeLargeTableSeeds(const fs::path& directory) {
  fs::create_directories(directory);
  const LargeTable tables[] = {
      {"win7-short-sorted-65535", false, 0, 0, 63, 1, 0x00, 0, 0, {}},
      {"win7-short-sorted-65536", false, 0, 0, 64, 2, 0x00, 0, 0, {}},
      {"win7-fault-below-threads", false, 3, 0, 63, 20, 0x44, 0, 9, {{2, 0x9000}, {1, 0xC000}}},
      {"win7-long-scattered-aliases", false, 2, 1, 5000, 3, 0x46, 0, 40, {}},
      {"win7-mixed-case-shuffled", false, 3, 2, 200, 4, 0x33, 7, 9, {}},
      {"win7-wide-descending", false, 1, 3, 900, 5, 0x21, 0, 3, {}},
      {"win7-wide-last-scattered", false, 2, 3, 1200, 1, 0x00, 0, 2, {}},
      {"win7-wide-last-shuffled", false, 3, 3, 64, 3, 0x30, 0, 5, {}},
      {"win7-overlapping", false, 3, 4, 1000, 6, 0x00, 0, 255, {}},
      {"win7-short-and-long-repeats", false, 2, 5, 300, 7, 0x52, 3, 16, {}},
      {"win7-overlapping-odd", false, 0, 6, 64, 8, 0x00, 0, 1, {}},
      {"win7-name-fault-late", false, 3, 0, 64, 9, 0x44, 5, 9, {{0, 0xF000}, {5, 0x4000}}},
      {"win7-faults-in-every-part",
       false,
       2,
       1,
       2000,
       10,
       0x22,
       0,
       4,
       {{3, 0xE000}, {2, 0xA000}, {1, 0x6000}, {4, 0x2000}}},
      {"win7-two-faults-one-entry", false, 0, 5, 100, 11, 0x11, 0, 2, {{3, 0x8000}, {0, 0x8000}}},
      {"win7-missing-targets",
       false,
       3,
       0,
       400,
       12,
       0x0C,
       0,
       20,
       {{5, 0xC000}, {5, 0x3000}, {5, 0x9000}}},
      {"win10-short-sorted-65536", true, 0, 0, 64, 13, 0x00, 0, 0, {}},
      {"win10-long-shuffled-importers", true, 3, 1, 3000, 14, 0x24, 0, 60, {}},
      {"win10-wide-scattered", true, 2, 3, 700, 15, 0x11, 11, 5, {}},
      {"win10-wide-last-scattered", true, 2, 3, 2500, 1, 0x00, 0, 2, {}},
      {"win10-overlapping-odd", true, 1, 6, 1500, 16, 0x10, 0, 7, {}},
      {"win10-mixed-case-repeats", true, 0, 2, 250, 17, 0x00, 2, 3, {}},
      {"win10-faults", true, 3, 5, 800, 18, 0x46, 0, 11, {{2, 0xD000}, {0, 0x7000}, {1, 0x7000}}},
      {"win10-importer-fault", true, 2, 0, 64, 19, 0x0F, 0, 2, {{3, 0x5000}, {3, 0x1000}}},
  };
  bool ok = true;
  for (const LargeTable& t : tables) ok &= writeSeed(directory, t.file, largeTableSeed(t));
  return ok;
}

// 36,000 API sets of seven-unit names in scattered order, a quarter of them aliases: more short
// names in one group than the sort of short names cuts within the cache (32,768), about 2 MB.
apiset::SchemaImage manyShortNames() {
  constexpr std::size_t kCount = 36000;
  const std::u16string digits = u"0123456789abcdefghijklmnopqrstuvwxyz";
  std::vector<ApiSetSpec> apiSets;
  for (std::size_t i = 0; i < kCount; ++i) {
    const std::size_t n = i * apiset::bench::kScatter % kCount;
    std::u16string name = u"api-";
    for (const std::size_t d : {n / 1296, n / 36 % 36, n % 36}) name += digits[d];
    apiSets.push_back(i % 4 == 0 ? alias(name, i + 1)
                                 : single(name, u"k" + digits.substr(i % 36, 1)));
  }
  return buildImage(apiSets).bytes;
}

// A namespace of Windows 7 and 8 whose entry table fills the raw data, which ends the image, so
// that the last entry runs 8 bytes past its end: the entry count is tested without the header.
// Every entry is named by its own 12 bytes and shares the value array at offset 0, which the
// header and entry 0 make one of a single value with an empty host. 20,000 entries, 240 KB.
apiset::SchemaImage entryPastImage() {
  constexpr std::uint32_t kCount = 20000;
  namespace win7 = apiset::layout::win7;
  BuiltImage built = buildImage(std::vector<ApiSetSpec>{});
  const std::uint32_t size = win7::kEntrySize * kCount;
  const std::uint32_t base = built.layout.rawData;
  // The headers of an empty module stay; its namespace is written anew.
  SchemaImage& image = built.bytes;
  image.resize(base);
  image.resize(std::size_t{base} + size, 0);
  putU32(image, built.layout.sectionHeader + 8, size);  // VirtualSize
  putU32(image, built.layout.sectionHeader + field::kSizeOfRawData, size);
  putU32(image, base, 1);  // the header word, read as the shared value array's count
  putU32(image, base + field::kEntryCount, kCount);
  for (std::uint32_t i = 0; i < kCount; ++i) {
    const std::uint32_t entry = base + win7::kHeaderSize + win7::kEntrySize * i;
    putU32(image, entry + field::kNameOffset, entry - base);
    if (i + 1 == kCount) break;  // the rest lies past the end
    putU32(image, entry + field::kNameLength, win7::kEntrySize);
    putU32(image, entry + field::kValuesOffset, 0);
  }
  return std::move(image);
}

// Modules of real size, each run whole: they reach the paths that only size reaches, and a check
// that grew with the names' total length instead of the input would time out on the last.
bool writeLargeSeeds(const fs::path& directory) {
  fs::create_directories(directory);
  bool ok = writeSeed(directory, "many-short-names", manyShortNames());
  ok &= writeSeed(directory, "entry-past-image", entryPastImage());
  // 2,000 names over one text of 100,000 units, overlapping: 200,000,000 units in all.
  ok &= writeSeed(directory, "win10-sliding-names",
                  apiset::bench::win10SlidingNamesModule(2000, 100000));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make-fuzz-seeds DIRECTORY\n";
    return 2;
  }
  const fs::path image = fs::path(argv[1]) / "schema_image_fuzzer";
  fs::create_directories(image);
  bool ok = true;

  const auto sample = apiset::fixture::sampleApiSets();
  const BuiltImage built = buildImage(sample);
  ok &= writeSeed(image, "sample", built.bytes);
  for (const Variant& v : malformedVariants()) {
    BuiltImage patched = built;
    v.patch(patched);
    ok &= writeSeed(image, std::string("sample-") + v.name, patched.bytes);
  }
  // Truncations land inside the headers, the entries, the value arrays and the strings.
  for (const std::uint32_t length :
       {std::uint32_t{0}, std::uint32_t{63}, built.layout.sectionHeader + 20,
        built.layout.rawData + 8, built.layout.entries.at(5), built.layout.valueArrays.at(0) + 10,
        static_cast<std::uint32_t>(built.bytes.size() - 1)}) {
    ok &= writeSeed(image, "sample-cut-" + std::to_string(length),
                    SchemaImage(built.bytes.begin(), built.bytes.begin() + length));
  }

  ImageSpec wide;
  wide.apiSets = sample;
  wide.optionalHeaderSize = 240;
  wide.sectionsBefore = {};
  wide.sectionsAfter = {".reloc", ".rsrc", ".pdata"};
  wide.trailingBytes = 33;
  ok &= writeSeed(image, "sample-pe32plus-first-section", buildImage(wide).bytes);

  ok &= writeSeed(image, "empty-namespace", buildImage(std::vector<ApiSetSpec>{}).bytes);
  ok &= writeSeed(image, "chain-40", buildImage(chain(40)).bytes);
  ok &= writeSeed(image, "duplicate-names-and-wide-units",
                  buildImage({single(u"api-dup", u"first.dll"), alias(u"api-dup", 2),
                              single(u"api-\u0100", u"\u00e9.dll"), alias(u"API-DUP", 0)})
                      .bytes);
  // The layout of Windows 10 and 11, sound and just past its bounds.
  using apiset::fixture::win10;
  namespace win10Field = apiset::layout::win10;
  apiset::fixture::Win10ImageSpec modern;
  for (const ApiSetSpec& apiSet : sample) modern.apiSets.push_back(win10(apiSet.name, apiSet.host));
  modern.apiSets[3].values.push_back({u"kernel32.dll", u"kernel32-only.dll"});
  modern.apiSets[7].values.clear();
  modern.apiSets.push_back(win10(sample[2].name, u"later-duplicate.dll"));
  modern.entryGap = 12;
  const apiset::fixture::BuiltWin10Image built10 = apiset::fixture::buildWin10Image(modern);
  ok &= writeSeed(image, "win10-sample", built10.bytes);
  const auto win10Variant = [&](const char* name, std::uint64_t position, std::uint32_t value) {
    apiset::fixture::BuiltWin10Image patched = built10;
    putU32(patched.bytes, position, value);
    return writeSeed(image, std::string("win10-sample-") + name, patched.bytes);
  };
  const std::uint32_t size10 = built10.layout.rawSize;
  const std::uint32_t base10 = built10.layout.rawData;
  ok &= win10Variant("count-past-end", base10 + win10Field::kCountOffset, size10 / 24);
  ok &= win10Variant("count-wraps", base10 + win10Field::kCountOffset, 0x0AAAAAABu);
  ok &= win10Variant("name-at-end", built10.layout.entries[1] + win10Field::kNameOffsetOffset,
                     size10);
  ok &= win10Variant("values-at-end", built10.layout.entries[2] + win10Field::kValuesOffsetOffset,
                     size10 - 20);
  ok &= win10Variant("host-past-end", built10.layout.valueArrays[4] + win10Field::kHostLengthOffset,
                     size10);
  ok &= win10Variant("version-7", base10 + win10Field::kVersionOffset, 7);
  apiset::fixture::Win10ImageSpec bare;
  bare.apiSets = {win10(u"api-x", u"x.dll"), win10(u"api-x", u"")};
  bare.shareStrings = false;
  bare.hashTable = false;
  ok &= writeSeed(image, "win10-bare", apiset::fixture::buildWin10Image(bare).bytes);

  ImageSpec misnamed;
  misnamed.apiSets = {single(u"api-a", u"a.dll")};
  misnamed.sectionName = ".apise";
  ok &= writeSeed(image, "no-apiset-section", buildImage(misnamed).bytes);

  // The queue generator builds a case from any byte string, one byte per choice; these start
  // the resolution fuzzer off with large pools and many shapes instead of the empty case.
  const fs::path resolution = fs::path(argv[1]) / "resolution_fuzzer";
  fs::create_directories(resolution);
  std::mt19937 engine(20240601);
  for (int i = 0; i < 16; ++i) {
    SchemaImage bytes(256);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(engine());
    ok &= writeSeed(resolution, "random-" + std::to_string(i), bytes);
  }

  ok &= writeNameIdentitySeeds(fs::path(argv[1]) / "name_identity_fuzzer");
  ok &= writeResolverSeeds(fs::path(argv[1]) / "resolver_fuzzer");
  ok &= writeLargeTableSeeds(fs::path(argv[1]) / "large_table_fuzzer");
  ok &= writeLargeSeeds(fs::path(argv[1]) / "large" / "schema_image_fuzzer");
  return ok ? 0 : 1;
}

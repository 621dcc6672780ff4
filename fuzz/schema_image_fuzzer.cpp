// Arbitrary bytes as a schema image through the stages after reading. The sanitizers catch
// reads outside the image, undefined behaviour and leaks; libFuzzer catches hangs and memory
// growth. On success the map is checked against the namespace as read again here, field by
// field, so that a decoder that drops, invents or mixes up API sets fails.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "load_sequence.h"
#include "section_lookup.h"

namespace {

using apiset::ApiSetMap;
using apiset::SchemaImage;
using apiset::Utf16String;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "schema_image_fuzzer: %s\n", what);
  std::abort();
}

std::uint32_t u32(const SchemaImage& image, std::uint64_t position) {
  if (position + 4 > image.size()) fail("a successful decoding read a field past the image");
  const std::uint8_t* p = image.data() + position;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

// A string that a successful decoding must have found wholly within the raw data.
Utf16String text(const SchemaImage& image, std::uint64_t base, std::uint32_t size,
                 std::uint32_t offset, std::uint32_t length) {
  if (offset > size || length > size - offset) fail("a string lies outside the raw data");
  Utf16String s;
  for (std::uint32_t i = 0; i + 1 < length; i += 2) {
    const std::uint8_t* p = image.data() + base + offset + i;
    s.push_back(static_cast<char16_t>(p[0] | (p[1] << 8)));
  }
  return s;
}

struct Entry {
  Utf16String name;
  std::uint32_t valueCount;
  std::uint32_t refNameOffset;
  Utf16String host;
};

void checkAgainstNamespace(const SchemaImage& image, const ApiSetMap& map) {
  std::uint32_t header = 0;
  if (!apiset::findSection(image, ".apiset", header)) fail("success without the section");
  const std::uint32_t size = u32(image, std::uint64_t{header} + 16);
  const std::uint64_t base = u32(image, std::uint64_t{header} + 20);
  if (base + size > image.size()) fail("success with raw data past the image");
  const std::uint32_t count = u32(image, base + 4);

  std::vector<Entry> entries;
  std::map<std::uint32_t, Utf16String> firstNameAt;
  std::map<Utf16String, int> occurrences;
  std::set<Utf16String> singleHosts;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t entry = base + 8 + 12 * i;
    const std::uint32_t nameOffset = u32(image, entry);
    const std::uint32_t values = u32(image, entry + 8);
    if (values > size || size - values < 20) fail("a value array lies outside the raw data");
    Entry e{
        text(image, base, size, nameOffset, u32(image, entry + 4)), u32(image, base + values),
        u32(image, base + values + 4),
        text(image, base, size, u32(image, base + values + 12), u32(image, base + values + 16))};
    if (e.valueCount != 1 && e.valueCount != 2) fail("success with a value count not 1 or 2");
    firstNameAt.try_emplace(nameOffset, e.name);
    ++occurrences[e.name];
    if (e.valueCount == 1) singleHosts.insert(e.host);
    entries.push_back(std::move(e));
  }

  // Every API set has a host, and nothing else is in the map.
  if (map.size() != occurrences.size()) fail("the map's names are not the namespace's names");
  for (const auto& [name, n] : occurrences) {
    if (map.count(name) == 0) fail("an API set of the namespace is missing from the map");
  }
  for (const auto& [name, host] : map) {
    if (singleHosts.count(host) == 0) fail("a host that no single-value API set names");
  }
  // A name that occurs once takes its own host, or that of the API set it refers to.
  for (const Entry& e : entries) {
    if (occurrences[e.name] != 1) continue;
    const Utf16String& got = map.at(e.name);
    if (e.valueCount == 1 && got != e.host) fail("a single-value API set lost its host");
    if (e.valueCount == 2) {
      const auto target = firstNameAt.find(e.refNameOffset);
      if (target == firstNameAt.end()) fail("success with a reference to no name");
      if (got != map.at(target->second)) fail("an alias differs from the API set it refers to");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const SchemaImage image(data, data + size);
  ApiSetMap map;
  if (apiset::decodeSchemaImage(image, map)) checkAgainstNamespace(image, map);
  return 0;
}

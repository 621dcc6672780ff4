// Arbitrary bytes as a schema image through the stages after reading. The sanitizers catch
// reads outside the image, undefined behaviour and leaks; libFuzzer catches hangs and memory
// growth. On success the map is checked against the namespace as read again here, field by
// field, in the layout that decoded it, so that a decoder that drops, invents or mixes up API
// sets fails. Which layout that is follows from the layout of Windows 7 and 8 alone: it is
// tried first, and the layout of Windows 10 and 11 only when it fails on a first field of 6.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apiset/schema_decoder.h"
#include "apiset/section_lookup.h"
#include "apiset/win7_namespace_decoder.h"
#include "apiset_map.h"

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

// Names and hosts can overlap each other, so a small image can hold thousands of long ones.
// Strings are compared as their UTF-16LE bytes, in place in the image and in the map (a
// little-endian host's char16_t), hashed and compared by libstdc++ and libc: copies, or an
// instrumented loop over code units, would make checking far slower than decoding.
std::string_view bytes(const Utf16String& text) {
  return {reinterpret_cast<const char*>(text.data()), text.size() * 2};
}

// A string that a successful decoding must have found wholly within the raw data.
std::string_view bytes(const SchemaImage& image, std::uint64_t base, std::uint32_t size,
                       std::uint32_t offset, std::uint32_t length) {
  if (offset > size || length > size - offset) fail("a string lies outside the raw data");
  return {reinterpret_cast<const char*>(image.data() + base + offset), length / 2 * 2};
}

// A string of a line, which decoding found within the image.
std::string_view bytes(const SchemaImage& image, std::uint32_t position, std::uint32_t units) {
  return {reinterpret_cast<const char*>(image.data() + position), std::size_t{units} * 2};
}

// The layout of Windows 10 and 11: every API set's name with value entry 0's host, or an empty
// one without values; of equal names the first.
void checkAgainstWin10Namespace(const SchemaImage& image, std::uint64_t base, std::uint32_t size,
                                const ApiSetMap& map) {
  if (size < 28) fail("success with a raw data shorter than the header");
  if (u32(image, base) != 6) fail("success in the layout of Windows 10 with another version");
  const std::uint64_t count = u32(image, base + 12);
  const std::uint64_t table = u32(image, base + 16);
  if (table + 24 * count > size) fail("success with an entry table past the raw data");
  std::unordered_map<std::string_view, std::string_view> expected;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t entry = base + table + 24 * i;
    const std::string_view name =
        bytes(image, base, size, u32(image, entry + 4), u32(image, entry + 8));
    const std::uint64_t values = u32(image, entry + 16);
    const std::uint64_t valueCount = u32(image, entry + 20);
    if (values + 20 * valueCount > size) fail("success with a value array past the raw data");
    std::string_view host;
    if (valueCount > 0) {
      host =
          bytes(image, base, size, u32(image, base + values + 12), u32(image, base + values + 16));
    }
    expected.try_emplace(name, host);
  }
  if (map.size() != expected.size()) fail("the map and the namespace differ in their names");
  for (const auto& [name, host] : map) {
    const auto found = expected.find(bytes(name));
    if (found == expected.end()) fail("the map holds a name that no API set has");
    if (found->second != bytes(host)) fail("an API set lost the host of its first entry");
  }
}

// Whether the layout of Windows 7 and 8, its aliases resolved, decodes the image.
bool win7LayoutDecodes(const SchemaImage& image, std::uint32_t header) {
  apiset::ByteView rawData;
  apiset::NameRecords names;
  return apiset::sectionRawData(image, header, rawData) &&
         apiset::decodeWin7Namespace(image, rawData, names);
}

void checkAgainstNamespace(const SchemaImage& image, const ApiSetMap& map) {
  std::uint32_t header = 0;
  if (!apiset::findSection(image, ".apiset", header)) fail("success without the section");
  const std::uint32_t size = u32(image, std::uint64_t{header} + 16);
  const std::uint64_t base = u32(image, std::uint64_t{header} + 20);
  if (base + size > image.size()) fail("success with raw data past the image");
  if (!win7LayoutDecodes(image, header)) return checkAgainstWin10Namespace(image, base, size, map);
  const std::uint32_t count = u32(image, base + 4);
  const auto entry = [&](std::uint64_t i) { return base + 8 + 12 * i; };
  const auto values = [&](std::uint64_t i) {
    const std::uint32_t offset = u32(image, entry(i) + 8);
    if (offset > size || size - offset < 20) fail("a value array lies outside the raw data");
    return base + offset;
  };
  const auto host = [&](std::uint64_t i) {
    return bytes(image, base, size, u32(image, values(i) + 12), u32(image, values(i) + 16));
  };

  using Node = const ApiSetMap::value_type*;
  std::unordered_map<std::string_view, Node> byName;
  std::unordered_map<std::string_view, std::size_t> mapHosts;  // how many entries have each
  for (const auto& item : map) {
    byName.emplace(bytes(item.first), &item);
    ++mapHosts[bytes(item.second)];
  }
  std::vector<Node> nodes;
  std::map<std::uint32_t, Node> firstNameAt;
  std::map<Node, int> occurrences;
  std::set<std::string_view> singleHosts;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint32_t nameOffset = u32(image, entry(i));
    const auto found = byName.find(bytes(image, base, size, nameOffset, u32(image, entry(i) + 4)));
    // Every API set has a host.
    if (found == byName.end()) fail("an API set of the namespace is missing from the map");
    const std::uint32_t valueCount = u32(image, values(i));
    if (valueCount != 1 && valueCount != 2) fail("success with a value count not 1 or 2");
    if (valueCount == 1 && mapHosts.count(host(i)) != 0) singleHosts.insert(host(i));
    nodes.push_back(found->second);
    firstNameAt.try_emplace(nameOffset, found->second);
    ++occurrences[found->second];
  }

  // Nothing else is in the map, and no host is made up.
  if (map.size() != occurrences.size()) fail("the map holds a name that no API set has");
  std::size_t hostedBySingles = 0;
  for (const std::string_view h : singleHosts) hostedBySingles += mapHosts[h];
  if (hostedBySingles != map.size()) fail("a host that no single-value API set names");
  // A name that occurs once takes its own host, or that of the API set it refers to.
  for (std::uint64_t i = 0; i < count; ++i) {
    const Node node = nodes[i];
    if (occurrences[node] != 1) continue;
    if (u32(image, values(i)) == 1) {
      if (bytes(node->second) != host(i)) fail("a single-value API set lost its host");
    } else {
      const auto target = firstNameAt.find(u32(image, values(i) + 4));
      if (target == firstNameAt.end()) fail("success with a reference to no name");
      if (node->second != target->second->second) {
        fail("an alias differs from the API set it refers to");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The in-place comparison reads the image's UTF-16LE bytes as the host's char16_t.
  static const bool littleEndian = [] {
    const char16_t one = 1;
    return *reinterpret_cast<const unsigned char*>(&one) == 1;
  }();
  if (!littleEndian) fail("needs a little-endian host");
  const SchemaImage image(data, data + size);
  std::vector<apiset::TableLine> lines;
  if (apiset::decodeSchemaImage(image, lines).ok()) {
    const ApiSetMap map = apiset::copyApiSetMap(image, lines);
    checkAgainstNamespace(image, map);
    // The map holds one entry per line exactly when the names differ, and then its order is the
    // code-unit order that the lines must already have.
    if (map.size() != lines.size()) fail("two lines have one name");
    std::size_t k = 0;
    for (const auto& item : map) {
      const apiset::TableLine& line = lines[k++];
      if (bytes(image, line.name.position, line.name.units) != bytes(item.first)) {
        fail("the lines are not in code-unit order");
      }
    }
  }
  return 0;
}

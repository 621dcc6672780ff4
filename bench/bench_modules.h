#pragma once

// The benchmarks' modules, shared by the in-process benchmarks and the whole-program run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "schema_fixture.h"

namespace apiset::bench {

inline std::u16string benchName(std::size_t i) {
  const std::string text = "api-ms-win-bench-l" + std::to_string(i) + "-1-0";
  return std::u16string(text.begin(), text.end());
}

// count single-value API sets.
inline std::vector<fixture::ApiSetSpec> flatApiSets(std::size_t count) {
  std::vector<fixture::ApiSetSpec> apiSets;
  apiSets.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    apiSets.push_back(fixture::single(benchName(i), u"kernelbase.dll"));
  }
  return apiSets;
}

// The multiplier of the scattered order: a prime, so i -> (i * it) mod count visits every name
// once unless it divides count.
constexpr std::size_t kScatter = 7919;

// count single-value API sets, entry i named after (i * kScatter) mod count: table order far from
// name order.
inline std::vector<fixture::ApiSetSpec> scatteredApiSets(std::size_t count) {
  std::vector<fixture::ApiSetSpec> apiSets;
  apiSets.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    apiSets.push_back(fixture::single(benchName(i * kScatter % count), u"kernelbase.dll"));
  }
  return apiSets;
}

// The same API sets in the layout of Windows 10 and 11, whose fixture stores each distinct string
// once, so kernelbase.dll lies in one place for all.
inline SchemaImage win10Module(const std::vector<fixture::ApiSetSpec>& apiSets) {
  std::vector<fixture::Win10ApiSetSpec> win10;
  win10.reserve(apiSets.size());
  for (const fixture::ApiSetSpec& apiSet : apiSets) {
    win10.push_back(fixture::win10(apiSet.name, apiSet.host));
  }
  return fixture::buildWin10Image(std::move(win10)).bytes;
}

// count API sets of the layout of Windows 10 and 11 whose names lie on one text of units code
// units of U+0100: name i starts i units in and runs to the end, so all differ, all overlap, and
// none can be written. The report stops before its first byte, once the names are in order.
inline SchemaImage win10SlidingNamesModule(std::uint32_t count, std::uint32_t units) {
  fixture::Win10ImageSpec plan;
  plan.apiSets.assign(count, fixture::win10(u"", u"kernelbase.dll"));
  plan.trailingBytes = std::size_t{units} * 2;
  fixture::BuiltWin10Image built = fixture::buildWin10Image(plan);
  const std::uint32_t text = built.layout.rawSize;
  for (std::uint32_t k = 0; k < units; ++k) {
    fixture::putU16(built.bytes, built.layout.rawData + text + 2 * std::uint64_t{k}, 0x0100);
  }
  fixture::putU32(built.bytes, built.layout.sectionHeader + fixture::field::kSizeOfRawData,
                  text + 2 * units);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t skipped = i % units;
    fixture::putU32(built.bytes, built.layout.entries[i] + layout::win10::kNameOffsetOffset,
                    text + 2 * skipped);
    fixture::putU32(built.bytes, built.layout.entries[i] + layout::win10::kNameLengthOffset,
                    2 * (units - skipped));
  }
  return std::move(built.bytes);
}

// count aliases in one chain queued in the worst order: each refers to the one after it in table
// order, the last to a single-value API set at the end of the table.
inline std::vector<fixture::ApiSetSpec> chainApiSets(std::size_t count) {
  std::vector<fixture::ApiSetSpec> apiSets;
  apiSets.reserve(count + 1);
  for (std::size_t i = 0; i < count; ++i) apiSets.push_back(fixture::alias(benchName(i), i + 1));
  apiSets.push_back(fixture::single(benchName(count), u"kernelbase.dll"));
  return apiSets;
}

// count aliases whose names all lie on one string of units code units of one letter, each
// referring to an offset that names no API set, so that the load fails with nothing to show for
// the names' total length. With shift 0 every alias has the whole string as its name; with shift
// 1 alias i's name starts i code units in, so all names differ and still overlap.
inline SchemaImage overlappingNameModule(std::size_t count, std::uint32_t units,
                                         std::uint32_t shift) {
  fixture::ImageSpec plan;
  plan.apiSets.assign(count, fixture::alias(u"", 0));
  plan.trailingBytes = std::size_t{units} * 2;
  fixture::BuiltImage built = fixture::buildImage(plan);
  const std::uint32_t name = built.layout.rawSize;
  for (std::uint32_t i = 0; i < units; ++i) {
    fixture::putU16(built.bytes, built.layout.rawData + name + 2 * i, u'a');
  }
  fixture::putU32(built.bytes, built.layout.sectionHeader + fixture::field::kSizeOfRawData,
                  name + 2 * units);
  for (std::size_t i = 0; i < count; ++i) {
    const auto skipped = static_cast<std::uint32_t>(shift * i % units);
    fixture::putU32(built.bytes, built.layout.entries[i] + fixture::field::kNameOffset,
                    name + 2 * skipped);
    fixture::putU32(built.bytes, built.layout.entries[i] + fixture::field::kNameLength,
                    2 * (units - skipped));
    fixture::putU32(built.bytes, built.layout.valueArrays[i] + fixture::field::kRefNameOffset,
                    0xFFFFFFF0);
  }
  return std::move(built.bytes);
}

// count API sets sharing one value array (host kernelbase.dll), each named by units code units of
// one text: units of U+0100 and then units of 'a', name i starting i units in, so all differ and
// all begin with a unit that the report cannot write. The report stops before its first byte,
// after the table has been put in order; copying the names out would cost count * units units.
inline SchemaImage unwritableNamesModule(std::uint32_t count, std::uint32_t units) {
  // The headers of a one-entry module stay; its namespace is written anew.
  fixture::BuiltImage built = fixture::buildImage({fixture::single(u"", u"")});
  const std::uint32_t values = 8 + 12 * count;
  const std::uint32_t host = values + 20;
  const std::u16string hostName = u"kernelbase.dll";
  const std::uint32_t text = host + 2 * static_cast<std::uint32_t>(hostName.size());
  const std::uint32_t size = text + 4 * units;
  const std::uint32_t base = built.layout.rawData;
  SchemaImage& image = built.bytes;
  image.resize(base);
  image.resize(std::size_t{base} + size, 0);
  fixture::putU32(image, built.layout.sectionHeader + 8, size);
  fixture::putU32(image, built.layout.sectionHeader + fixture::field::kSizeOfRawData, size);
  fixture::putU32(image, base + fixture::field::kEntryCount, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t entry = base + 8 + 12 * i;
    fixture::putU32(image, entry + fixture::field::kNameOffset, text + 2 * (i % units));
    fixture::putU32(image, entry + fixture::field::kNameLength, 2 * units);
    fixture::putU32(image, entry + fixture::field::kValuesOffset, values);
  }
  fixture::putU32(image, base + values + fixture::field::kValueCount, 1);
  fixture::putU32(image, base + values + fixture::field::kHostOffset, host);
  fixture::putU32(image, base + values + fixture::field::kHostLength,
                  2 * static_cast<std::uint32_t>(hostName.size()));
  for (std::size_t k = 0; k < hostName.size(); ++k) {
    fixture::putU16(image, base + host + 2 * k, hostName[k]);
  }
  for (std::uint32_t k = 0; k < 2 * units; ++k) {
    fixture::putU16(image, base + text + 2 * k, k < units ? 0x0100 : u'a');
  }
  return std::move(image);
}

}  // namespace apiset::bench

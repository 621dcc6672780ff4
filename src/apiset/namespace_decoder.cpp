#include "apiset/namespace_decoder.h"

#include <algorithm>
#include <vector>

#include "apiset/image_reader.h"
#include "apiset/name_identity.h"
#include "apiset/schema_layout.h"
#include "apiset/section_lookup.h"

namespace apiset {

namespace {
using namespace layout::win7;

// An entry whose offsets and lengths passed their tests, read but not yet filed.
struct CheckedEntry {
  std::uint32_t nameOffset = 0;
  std::uint32_t valueCount = 0;
  std::uint32_t refNameOffset = 0;
  TextSpan host;
};

// Reads the entries in table order up to the first whose offsets or lengths fail; false then.
// The entries are read from the image, not from the raw data: the entry count is tested without
// the header in front of the entries, so the last of them may reach past the raw data.
bool readEntries(const SchemaImage& image, const ByteView& rawData, std::uint32_t entryCount,
                 std::vector<CheckedEntry>& entries, std::vector<TextSpan>& entryNames) {
  const ByteView file(image);
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    ByteView entry(image);
    if (!file.slice(rawData.position() + kHeaderSize + std::uint64_t{kEntrySize} * i, kEntrySize,
                    entry)) {
      return false;
    }
    std::uint32_t nameOffset = 0;
    std::uint32_t nameLength = 0;
    std::uint32_t valuesOffset = 0;
    entry.readU32(kNameOffset, nameOffset);
    entry.readU32(kNameLength, nameLength);
    entry.readU32(kValuesOffset, valuesOffset);

    TextSpan name;
    ByteView values(image);
    if (!rawData.string(nameOffset, nameLength, name)) return false;
    if (!rawData.slice(valuesOffset, kValueArrayHeadSize, values)) return false;

    CheckedEntry tested;
    std::uint32_t hostOffset = 0;
    std::uint32_t hostLength = 0;
    values.readU32(kValueCount, tested.valueCount);
    values.readU32(kValueEntries + kRefNameOffset, tested.refNameOffset);
    values.readU32(kValueEntries + kHostOffset, hostOffset);
    values.readU32(kValueEntries + kHostLength, hostLength);
    if (!rawData.string(hostOffset, hostLength, tested.host)) return false;

    tested.nameOffset = nameOffset;
    entries.push_back(tested);
    entryNames.push_back(name);
  }
  return true;
}

}  // namespace

bool decodeNamespace(const SchemaImage& image, std::uint32_t sectionHeader, NameRecords& names,
                     NameOffsetIndex& index, DeferredQueue& queue) {
  ByteView rawData(image);
  if (!sectionRawData(image, sectionHeader, rawData)) return false;
  if (rawData.size() < kHeaderSize) return false;
  std::uint32_t entryCount = 0;
  rawData.readU32(kEntryCount, entryCount);
  // The product wraps modulo 2^32 as the format's readers compute it; the image test on each
  // entry keeps a wrapped count from reading outside the image.
  if (static_cast<std::uint32_t>(entryCount * kEntrySize) > rawData.size()) return false;

  // Room for the entries up front, but never more than the raw data could hold, however far a
  // hostile count wrapped: what is reserved stays in proportion to the module.
  const auto mostEntries =
      static_cast<std::size_t>(std::min<std::uint64_t>(entryCount, rawData.size() / kEntrySize));
  std::vector<CheckedEntry> entries;
  std::vector<TextSpan> entryNames;
  entries.reserve(mostEntries);
  entryNames.reserve(mostEntries);
  // Names are told apart all at once, so that comparing them costs what the image holds, however
  // many of them overlap; filing in table order afterwards gives what filing while reading would.
  const bool allRead = readEntries(image, rawData, entryCount, entries, entryNames);
  std::vector<NameId> ids;
  if (!identifyNames(image, entryNames, ids, names)) return false;

  // Only aliases look offsets up, so a namespace without them needs no index.
  const bool hasAliases =
      std::any_of(entries.begin(), entries.end(),
                  [](const CheckedEntry& entry) { return entry.valueCount == 2; });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CheckedEntry& entry = entries[i];
    if (hasAliases) index.emplace(entry.nameOffset, ids[i]);
    if (entry.valueCount == 1) {
      std::optional<TextSpan>& host = names[ids[i]].host;
      if (!host) host = entry.host;
    } else if (entry.valueCount == 2) {
      queue.push_back(DeferredEntry{ids[i], entry.refNameOffset});
    } else {
      return false;
    }
  }
  return allRead;
}

}  // namespace apiset

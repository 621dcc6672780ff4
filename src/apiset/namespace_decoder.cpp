#include "namespace_decoder.h"

#include <vector>

#include "image_reader.h"
#include "name_identity.h"

namespace apiset {

namespace {
constexpr std::uint64_t kSizeOfRawData = 16;     // in the section header
constexpr std::uint64_t kPointerToRawData = 20;  // in the section header
constexpr std::uint32_t kNamespaceHeaderSize = 8;
constexpr std::uint32_t kEntrySize = 12;
constexpr std::uint32_t kValueArrayHeadSize = 20;  // valueCount and value entry 0

// An API set whose offsets and lengths passed, read but not yet filed.
struct TestedEntry {
  std::uint32_t nameOffset = 0;
  std::uint32_t valueCount = 0;
  std::uint32_t refNameOffset = 0;
  SchemaString host;
};

SchemaString schemaString(std::uint64_t base, std::uint32_t offset, std::uint32_t byteLength) {
  return {static_cast<std::uint32_t>(base + offset), byteLength / 2};
}

// Reads the entries in table order up to the first whose offsets or lengths fail; false then.
bool readEntries(const SchemaImage& image, std::uint64_t base, std::uint32_t size,
                 std::uint32_t entryCount, std::vector<TestedEntry>& entries,
                 std::vector<SchemaString>& entryNames) {
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    const std::uint64_t entry = base + kNamespaceHeaderSize + std::uint64_t{kEntrySize} * i;
    if (!inImage(image, entry, kEntrySize)) return false;
    std::uint32_t nameOffset = 0;
    std::uint32_t nameLength = 0;
    std::uint32_t valuesOffset = 0;
    readU32(image, entry, nameOffset);
    readU32(image, entry + 4, nameLength);
    readU32(image, entry + 8, valuesOffset);

    if (nameOffset > size) return false;
    if (nameLength > size - nameOffset) return false;
    if (valuesOffset > size) return false;
    if (size - valuesOffset < kValueArrayHeadSize) return false;

    const std::uint64_t values = base + valuesOffset;
    TestedEntry tested;
    std::uint32_t hostOffset = 0;
    std::uint32_t hostLength = 0;
    readU32(image, values, tested.valueCount);
    readU32(image, values + 4, tested.refNameOffset);
    readU32(image, values + 12, hostOffset);
    readU32(image, values + 16, hostLength);
    if (hostOffset > size) return false;
    if (hostLength > size - hostOffset) return false;

    tested.nameOffset = nameOffset;
    tested.host = schemaString(base, hostOffset, hostLength);
    entries.push_back(tested);
    entryNames.push_back(schemaString(base, nameOffset, nameLength));
  }
  return true;
}

}  // namespace

bool decodeNamespace(const SchemaImage& image, std::uint32_t sectionHeader, NameTable& names,
                     NameOffsetIndex& index, DeferredQueue& queue) {
  std::uint32_t size = 0;
  std::uint32_t pointer = 0;
  if (!readU32(image, std::uint64_t{sectionHeader} + kSizeOfRawData, size) ||
      !readU32(image, std::uint64_t{sectionHeader} + kPointerToRawData, pointer)) {
    return false;
  }
  const std::uint64_t imageLength = image.size();
  if (pointer > imageLength) return false;
  if (size > imageLength - pointer) return false;
  if (size < kNamespaceHeaderSize) return false;

  // From here on every name, value array head and host is tested against size, and the raw data
  // lies within the image, so only the entries themselves need the image test.
  const std::uint64_t base = pointer;
  std::uint32_t entryCount = 0;
  readU32(image, base + 4, entryCount);
  // The product wraps modulo 2^32 as the format's readers compute it; the image test on each
  // entry keeps a wrapped count from reading outside the image.
  if (static_cast<std::uint32_t>(entryCount * kEntrySize) > size) return false;

  // Names are told apart all at once, so that comparing them costs what the image holds, however
  // many of them overlap; filing in table order afterwards gives what filing while reading would.
  std::vector<TestedEntry> entries;
  std::vector<SchemaString> entryNames;
  const bool allRead = readEntries(image, base, size, entryCount, entries, entryNames);
  std::vector<NameId> ids;
  if (!identifyNames(image, entryNames, ids, names)) return false;

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TestedEntry& entry = entries[i];
    index.try_emplace(index.end(), entry.nameOffset, ids[i]);
    if (entry.valueCount == 1) {
      std::optional<SchemaString>& host = names[ids[i]].host;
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

#include "apiset/win10_namespace_decoder.h"

#include <vector>

#include "apiset/image_reader.h"
#include "apiset/name_identity.h"
#include "apiset/schema_layout.h"
#include "apiset/section_lookup.h"

namespace apiset {

using namespace layout::win10;

bool readNamespaceVersion(const SchemaImage& image, std::uint32_t sectionHeader,
                          std::uint32_t& version) {
  ByteView rawData(image);
  return sectionRawData(image, sectionHeader, rawData) && rawData.readU32(kVersionField, version);
}

bool decodeWin10Namespace(const SchemaImage& image, std::uint32_t sectionHeader,
                          NameRecords& names) {
  ByteView rawData(image);
  if (!sectionRawData(image, sectionHeader, rawData)) return false;
  if (rawData.size() < kHeaderSize) return false;
  std::uint32_t count = 0;
  std::uint32_t entryOffset = 0;
  rawData.readU32(kCount, count);
  rawData.readU32(kEntryOffset, entryOffset);
  ByteView table(image);
  if (!rawData.slice(entryOffset, std::uint64_t{kEntrySize} * count, table)) return false;

  std::vector<TextSpan> entryNames(count);
  std::vector<TextSpan> hosts(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    ByteView entry(image);
    table.slice(std::uint64_t{kEntrySize} * i, kEntrySize, entry);  // within the table
    std::uint32_t nameOffset = 0;
    std::uint32_t nameLength = 0;
    std::uint32_t valueOffset = 0;
    std::uint32_t valueCount = 0;
    entry.readU32(kNameOffset, nameOffset);
    entry.readU32(kNameLength, nameLength);
    entry.readU32(kValueOffset, valueOffset);
    entry.readU32(kValueCount, valueCount);
    ByteView values(image);
    if (!rawData.string(nameOffset, nameLength, entryNames[i])) return false;
    if (!rawData.slice(valueOffset, std::uint64_t{kValueEntrySize} * valueCount, values)) {
      return false;
    }
    // Value entry 0 names the host for every importer; later ones name hosts for particular
    // importers, which the table does not show. Without values the host is empty.
    hosts[i] = {static_cast<std::uint32_t>(rawData.position()), 0};
    if (valueCount > 0) {
      std::uint32_t hostOffset = 0;
      std::uint32_t hostLength = 0;
      values.readU32(kHostOffset, hostOffset);
      values.readU32(kHostLength, hostLength);
      if (!rawData.string(hostOffset, hostLength, hosts[i])) return false;
    }
  }

  std::vector<NameId> ids;
  if (!identifyNames(image, entryNames, ids, names)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::optional<TextSpan>& host = names[ids[i]].host;
    if (!host) host = hosts[i];
  }
  return true;
}

}  // namespace apiset

#include "apiset/win7_namespace_decoder.h"

#include <algorithm>

#include "apiset/deferred_resolution.h"
#include "apiset/name_identity.h"
#include "apiset/schema_layout.h"

namespace apiset {

using namespace layout::win7;

namespace {
// The entry at position, or the reason it fails; at most one failure is in front of entry.
Status readEntry(ImageBytes image, const ByteView& rawData, std::uint64_t position, Win7Entry& read,
                 TextSpan& name) {
  ByteView entry(image);
  // The entry count is tested without the header in front of the entries, so the last of them
  // may reach past the raw data: entries are taken from the image.
  if (!ByteView(image).slice(position, kEntrySize, entry)) {
    return Status::failure(Reason::kEntryOutOfRange, position);
  }
  std::uint32_t nameLength = 0;
  std::uint32_t valuesOffset = 0;
  entry.readU32(kNameOffsetOffset, read.nameOffset);
  entry.readU32(kNameLengthOffset, nameLength);
  entry.readU32(kValuesOffsetOffset, valuesOffset);
  ByteView values(image);
  if (!rawData.string(read.nameOffset, nameLength, name)) {
    return Status::failure(Reason::kNameOutOfRange, position + kNameOffsetOffset);
  }
  if (!rawData.slice(valuesOffset, kValueArrayHeadSize, values)) {
    return Status::failure(Reason::kValuesOutOfRange, position + kValuesOffsetOffset);
  }
  std::uint32_t hostOffset = 0;
  std::uint32_t hostLength = 0;
  values.readU32(kValueCountOffset, read.valueCount);
  values.readU32(kValueEntriesOffset + kRefNameOffsetOffset, read.refNameOffset);
  values.readU32(kValueEntriesOffset + kHostOffsetOffset, hostOffset);
  values.readU32(kValueEntriesOffset + kHostLengthOffset, hostLength);
  read.refField = static_cast<std::uint32_t>(values.position() + kValueEntriesOffset);
  if (!rawData.string(hostOffset, hostLength, read.host)) {
    return Status::failure(Reason::kHostOutOfRange,
                           values.position() + kValueEntriesOffset + kHostOffsetOffset);
  }
  return {};
}
}  // namespace

Status readWin7Entries(ImageBytes image, const ByteView& rawData, std::vector<Win7Entry>& entries,
                       std::vector<TextSpan>& names) {
  if (rawData.size() < kHeaderSize) {
    return Status::failure(Reason::kNamespaceTooShort, rawData.position());
  }
  std::uint32_t entryCount = 0;
  rawData.readU32(kEntryCountOffset, entryCount);
  // The product wraps modulo 2^32 as the format's readers compute it; the image test on each
  // entry keeps a wrapped count from reading outside the image.
  if (static_cast<std::uint32_t>(entryCount * kEntrySize) > rawData.size()) {
    return Status::failure(Reason::kEntryTableOutOfRange, rawData.position() + kEntryCountOffset);
  }
  // Room for the entries up front, but never more than the raw data could hold, however far a
  // hostile count wrapped: what is reserved stays in proportion to the module.
  entries.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(entryCount, rawData.size() / kEntrySize)));
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    Win7Entry entry;
    TextSpan name;
    const std::uint64_t position = rawData.position() + kHeaderSize + std::uint64_t{kEntrySize} * i;
    const Status read = readEntry(image, rawData, position, entry, name);
    if (!read) return read;
    entries.push_back(entry);
    names.push_back(name);
    if (entry.valueCount != 1 && entry.valueCount != 2) {
      // The count lies in front of value entry 0.
      return Status::failure(Reason::kValueCountInvalid,
                             entry.refField - kValueEntriesOffset + kValueCountOffset);
    }
  }
  return {};
}

Status fileWin7Namespace(ImageBytes image, const ByteView& rawData, NameRecords& names,
                         NameOffsetIndex& index, DeferredEntries& aliases) {
  // Names are told apart all at once, so that comparing them costs what the image holds, however
  // many of them overlap; filing in table order afterwards gives what filing while reading would.
  std::vector<Win7Entry> entries;
  std::vector<TextSpan> entryNames;
  const Status read = readWin7Entries(image, rawData, entries, entryNames);
  std::vector<NameId> ids;
  if (!identifyNames(image, entryNames, ids, names)) {
    return Status::failure(Reason::kNameOutOfRange, rawData.position());  // never: names passed
  }

  // Only aliases look offsets up, so a namespace without them needs no index.
  const bool hasAliases = std::any_of(entries.begin(), entries.end(),
                                      [](const Win7Entry& entry) { return entry.valueCount == 2; });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Win7Entry& entry = entries[i];
    if (hasAliases) index.emplace(entry.nameOffset, ids[i]);
    if (entry.valueCount == 1) {
      std::optional<TextSpan>& host = names[ids[i]].host;
      if (!host) host = entry.host;
    } else if (entry.valueCount == 2) {
      aliases.push_back(DeferredEntry{ids[i], entry.refNameOffset, entry.refField});
    }
  }
  return read;
}

Status decodeWin7Namespace(ImageBytes image, const ByteView& rawData, NameRecords& names) {
  NameOffsetIndex index;
  DeferredEntries aliases;
  const Status filed = fileWin7Namespace(image, rawData, names, index, aliases);
  return filed ? resolveDeferred(index, aliases, names) : filed;
}

}  // namespace apiset

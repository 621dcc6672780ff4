/*
 * Reads a Windows 10 or 11 namespace out of raw image bytes, testing each extent against the raw
 * data before anything in it is used. Both readers first locate the entry table, then take its
 * entries one by one in table order, and differ in how much of a value array they decode: the host
 * of value entry 0, or every importer and host. Decoding into name records runs on the first
 * reader, then joins entries of equal name. The first failed test ends the work, and its status
 * goes up unchanged with the position of the offending field.
 */
#include "apiset/win10_namespace_decoder.h"

#include "apiset/name_identity.h"
#include "apiset/schema_layout.h"

namespace apiset {

using namespace layout::win10;

namespace {

// The entry table, its extent tested against the raw data.
Status entryTable(ImageBytes image, const ByteView& rawData, std::uint32_t& count,
                  ByteView& table) {
  // The reads below ignore their results, which is sound only because the whole header is known to
  // be there.
  if (rawData.size() < kHeaderSize) {
    return Status::failure(Reason::kNamespaceTooShort, rawData.position());
  }
  std::uint32_t entryOffset = 0;
  rawData.readU32(kCountOffset, count);
  rawData.readU32(kEntryOffsetOffset, entryOffset);
  table = ByteView(image);
  // Multiplied in 64 bits: a 32-bit product could wrap and let a huge count pass as a small table.
  if (!rawData.slice(entryOffset, std::uint64_t{kEntrySize} * count, table)) {
    return Status::failure(Reason::kEntryTableOutOfRange, rawData.position() + kEntryOffsetOffset);
  }
  return {};
}

// Entry i of the table: its name, flags and value array, each tested against the raw data.
Status readEntry(ImageBytes image, const ByteView& rawData, const ByteView& table, std::uint32_t i,
                 Win10Entry& read, ByteView& values) {
  ByteView entry(image);
  table.slice(std::uint64_t{kEntrySize} * i, kEntrySize, entry);  // within the table
  std::uint32_t nameOffset = 0;
  std::uint32_t nameLength = 0;
  std::uint32_t valuesOffset = 0;
  entry.readU32(kEntryFlagsOffset, read.flags);
  entry.readU32(kNameOffsetOffset, nameOffset);
  entry.readU32(kNameLengthOffset, nameLength);
  entry.readU32(kValuesOffsetOffset, valuesOffset);
  entry.readU32(kValueCountOffset, read.valueCount);
  if (!rawData.string(nameOffset, nameLength, read.name)) {
    return Status::failure(Reason::kNameOutOfRange, entry.position() + kNameOffsetOffset);
  }
  values = ByteView(image);
  // Tested even when valueCount is 0, so an entry without values can still fail on its offset.
  if (!rawData.slice(valuesOffset, std::uint64_t{kValueEntrySize} * read.valueCount, values)) {
    return Status::failure(Reason::kValuesOutOfRange, entry.position() + kValuesOffsetOffset);
  }
  return {};
}

// The string of a value entry whose offset field lies at field, the length field behind it.
Status valueString(const ByteView& rawData, const ByteView& value, std::uint32_t field,
                   Reason outOfRange, TextSpan& text) {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  value.readU32(field, offset);
  value.readU32(field + 4, length);
  if (!rawData.string(offset, length, text)) {
    return Status::failure(outOfRange, value.position() + field);
  }
  return {};
}

}  // namespace

Status readWin10Hosts(ImageBytes image, const ByteView& rawData, std::vector<TextSpan>& names,
                      std::vector<TextSpan>& hosts) {
  std::uint32_t count = 0;
  ByteView table(image);
  if (const Status found = entryTable(image, rawData, count, table); !found) return found;
  // Sized only after the table passed its test, so the raw data bounds count and thus this
  // allocation.
  names.resize(count);
  hosts.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    Win10Entry entry;
    ByteView values(image);
    if (const Status read = readEntry(image, rawData, table, i, entry, values); !read) return read;
    names[i] = entry.name;
    // Value entry 0 names the host for every importer; later ones name hosts for particular
    // importers, which the table does not show. Without values the host is empty.
    hosts[i] = {static_cast<std::uint32_t>(rawData.position()), 0};
    if (entry.valueCount > 0) {
      // The view starts at value entry 0, so the field offset needs no index added.
      const Status host =
          valueString(rawData, values, kHostOffsetOffset, Reason::kHostOutOfRange, hosts[i]);
      if (!host) return host;
    }
  }
  return {};
}

Status decodeWin10Namespace(ImageBytes image, const ByteView& rawData, NameRecords& names) {
  std::vector<TextSpan> entryNames;
  std::vector<TextSpan> hosts;
  if (const Status read = readWin10Hosts(image, rawData, entryNames, hosts); !read) return read;
  std::vector<NameId> ids;
  if (!identifyNames(image, entryNames, ids, names)) {
    return Status::failure(Reason::kNameOutOfRange, rawData.position());  // never: names passed
  }
  for (std::size_t i = 0; i < entryNames.size(); ++i) {
    // Table order makes the first entry win: with ids 0, 1, 0, entry 2 finds names[0] already
    // holding entry 0's host. An empty host counts as held too, so a later entry does not replace
    // it.
    std::optional<TextSpan>& host = names[ids[i]].host;
    if (!host) host = hosts[i];
  }
  return {};
}

Status readWin10Entries(ImageBytes image, const ByteView& rawData, std::vector<Win10Entry>& entries,
                        std::vector<Win10Value>& values) {
  std::uint32_t count = 0;
  ByteView table(image);
  if (const Status found = entryTable(image, rawData, count, table); !found) return found;
  entries.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    Win10Entry& entry = entries[i];
    ByteView array(image);
    if (const Status read = readEntry(image, rawData, table, i, entry, array); !read) return read;
    // Values are appended for all entries in turn: from an empty vector, value counts 2, 0, 3 give
    // firstValue 0, 2, 2.
    entry.firstValue = values.size();
    for (std::uint32_t j = 0; j < entry.valueCount; ++j) {
      ByteView value(image);
      array.slice(std::uint64_t{kValueEntrySize} * j, kValueEntrySize, value);  // within the array
      // This reference lasts only until the next emplace_back, which may move the storage, so both
      // strings are filled in this pass.
      Win10Value& read = values.emplace_back();
      const Status importer = valueString(rawData, value, kImporterOffsetOffset,
                                          Reason::kImporterOutOfRange, read.importer);
      if (!importer) return importer;
      const Status host =
          valueString(rawData, value, kHostOffsetOffset, Reason::kHostOutOfRange, read.host);
      if (!host) return host;
    }
  }
  return {};
}

}  // namespace apiset

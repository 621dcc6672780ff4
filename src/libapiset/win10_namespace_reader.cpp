#include "libapiset/win10_namespace_reader.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "libapiset/schema_layout.h"

namespace apiset {

using namespace layout::win10;

namespace {

// The string of a record whose offset field lies at Field, the length field behind it.
template <std::uint32_t Field, std::uint32_t Size>
MaybeSpan stringAt(const ByteView& rawData, const Record<Size>& record) {
  return rawData.string(record.template u32<Field>(), record.template u32<Field + 4>());
}

}  // namespace

Expected<Win10Namespace> readWin10Namespace(const ByteView& rawData, const DecodeOptions& options) {
  Win10Namespace ns(options);
  ns.rawData = rawData;
  const std::optional<Record<kHeaderSize>> header = rawData.record<kHeaderSize>(0);
  if (!header) return Status::failure(Reason::kNamespaceTooShort, rawData.position());
  const std::uint32_t count = header->u32<kCountOffset>();
  ns.hashOffset = header->u32<kHashOffsetOffset>();
  ns.hashFactor = header->u32<kHashFactorOffset>();
  ns.entryOffset = header->u32<kEntryOffsetOffset>();
  const std::optional<ByteView> table =
      rawData.slice(ns.entryOffset, std::uint64_t{kEntrySize} * count);
  if (!table) {
    return Status::failure(Reason::kEntryTableOutOfRange, rawData.position() + kEntryOffsetOffset);
  }
  ns.names.resize(count);
  ns.entries.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Within the table, whose extent was tested.
    const Record<kEntrySize> entry =
        table->record<kEntrySize>(std::uint64_t{kEntrySize} * i).value();
    Win10Entry& read = ns.entries[i];
    read.flags = entry.u32<kEntryFlagsOffset>();
    read.hashedLength = entry.u32<kHashedLengthOffset>();
    read.valuesOffset = entry.u32<kValuesOffsetOffset>();
    read.valueCount = entry.u32<kValueCountOffset>();
    const MaybeSpan name = stringAt<kNameOffsetOffset>(rawData, entry);
    if (!name)
      return Status::failure(Reason::kNameOutOfRange, entry.position() + kNameOffsetOffset);
    ns.names[i] = *name;
    const std::optional<ByteView> values =
        rawData.slice(read.valuesOffset, std::uint64_t{kValueEntrySize} * read.valueCount);
    if (!values) {
      return Status::failure(Reason::kValuesOutOfRange, entry.position() + kValuesOffsetOffset);
    }
    // Value entry 0 names the host for every importer; without values the host is empty.
    read.host = rawData.string(0, 0).value();
    if (read.valueCount > 0) {
      const MaybeSpan host =
          stringAt<kHostOffsetOffset>(rawData, values->record<kValueEntrySize>(0).value());
      if (!host) {
        return Status::failure(Reason::kHostOutOfRange, values->position() + kHostOffsetOffset);
      }
      read.host = *host;
    }
  }
  return ns;
}

Expected<Win10Values> readWin10Values(const Win10Namespace& ns) {
  const WorkVector<Win10Entry>& entries = ns.entries;
  Win10Values decodedValues;
  std::vector<ValueSpan>& values = decodedValues.values;
  std::vector<std::uint32_t>& first = decodedValues.first;
  first.assign(entries.size(), 0);
  // Arrays that overlap in the same phase share their value entries: taken by phase and offset,
  // each run of overlapping arrays is decoded once, and each array is a view of its run.
  std::vector<std::uint32_t> byOffset;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    if (entries[i].valueCount > 0) byOffset.push_back(i);
  }
  const auto key = [&](std::uint32_t i) {
    return std::make_pair(entries[i].valuesOffset % kValueEntrySize, entries[i].valuesOffset);
  };
  const auto before = [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); };
  // Generators lay the arrays out in table order, which then needs no sort.
  if (!std::is_sorted(byOffset.begin(), byOffset.end(), before)) {
    std::sort(byOffset.begin(), byOffset.end(), before);
  }
  // Failures by value place, in the order found; only the one first in table order is reported.
  std::vector<std::pair<std::uint32_t, Status>> failures;
  std::uint64_t runOffset = 0;  // of the current run's first value entry
  std::uint64_t runEnd = 0;     // one past its last, as an offset
  std::uint32_t runFirst = 0;   // its first value's place
  bool inRun = false;
  for (const std::uint32_t i : byOffset) {
    const std::uint64_t offset = entries[i].valuesOffset;
    const std::uint64_t end = offset + std::uint64_t{kValueEntrySize} * entries[i].valueCount;
    if (!inRun || offset % kValueEntrySize != runOffset % kValueEntrySize || offset > runEnd) {
      inRun = true;
      runOffset = runEnd = offset;
      runFirst = static_cast<std::uint32_t>(values.size());
    }
    for (; runEnd < end; runEnd += kValueEntrySize) {
      // Within the raw data: the array's extent was tested when it was read.
      const Record<kValueEntrySize> value = ns.rawData.record<kValueEntrySize>(runEnd).value();
      const auto place = static_cast<std::uint32_t>(values.size());
      ValueSpan& decoded = values.emplace_back();
      const MaybeSpan importer = stringAt<kImporterOffsetOffset>(ns.rawData, value);
      const MaybeSpan host = stringAt<kHostOffsetOffset>(ns.rawData, value);
      if (!importer) {
        failures.emplace_back(place, Status::failure(Reason::kImporterOutOfRange,
                                                     value.position() + kImporterOffsetOffset));
      } else if (!host) {
        failures.emplace_back(
            place, Status::failure(Reason::kHostOutOfRange, value.position() + kHostOffsetOffset));
      }
      decoded = {importer.value_or(TextSpan{}), host.value_or(TextSpan{})};
    }
    first[i] = runFirst + static_cast<std::uint32_t>((offset - runOffset) / kValueEntrySize);
  }
  if (failures.empty()) return decodedValues;
  // The first failing place at or after each place, so each entry finds its first failing value
  // at once; runs are contiguous, and a failure past an entry's last value is not its own.
  std::sort(failures.begin(), failures.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    if (entries[i].valueCount == 0) continue;
    const auto failure = std::lower_bound(
        failures.begin(), failures.end(), first[i],
        [](const auto& known, std::uint32_t place) { return known.first < place; });
    if (failure != failures.end() && failure->first - first[i] < entries[i].valueCount) {
      return failure->second;
    }
  }
  return decodedValues;  // never: every failing value lies in some entry's array
}

}  // namespace apiset

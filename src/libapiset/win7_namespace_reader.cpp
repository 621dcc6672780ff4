#include "libapiset/win7_namespace_reader.h"

#include <algorithm>

#include "libapiset/schema_layout.h"
#include "libapiset/work_memory.h"

namespace apiset {

using namespace layout::win7;

namespace {

// Value entry 1 of a two-value array at valuesOffset, when it makes the entry importer-specific:
// value entry 0 names no importer, and value entry 1 names one, both its strings within the raw
// data. Nothing here fails: an entry that is not importer-specific is an alias.
using ValueArrayHead = Record<kValueArrayHeadSize>;

std::optional<ValueSpan> importerValue(const ByteView& rawData, const ValueArrayHead& head,
                                       std::uint32_t valuesOffset) {
  if (head.u32<kValueEntriesOffset + kRefNameLengthOffset>() != 0) return std::nullopt;
  const std::optional<Record<kValueEntrySize>> value1 =
      rawData.record<kValueEntrySize>(std::uint64_t{valuesOffset} + kValueArrayHeadSize);
  if (!value1) return std::nullopt;
  const std::uint32_t importerLength = value1->u32<kRefNameLengthOffset>();
  if (importerLength == 0) return std::nullopt;
  const MaybeSpan importer = rawData.string(value1->u32<kRefNameOffsetOffset>(), importerLength);
  const MaybeSpan host =
      rawData.string(value1->u32<kHostOffsetOffset>(), value1->u32<kHostLengthOffset>());
  if (!importer || !host) return std::nullopt;
  return ValueSpan{*importer, *host};
}

// Room in list for one more element, which entry index of the bound that the current pass reads
// is to add: as many as the entries read so far add at their rate over the whole pass, so that a
// namespace of one form throughout grows once, at least twice what it holds.
template <class T>
void makeRoomForOne(WorkVector<T>& list, std::uint32_t index, std::uint32_t bound) {
  if (list.size() < list.capacity()) return;
  const std::uint64_t held = list.size() + 1;
  const std::uint64_t atRate = (held * bound + index) / (std::uint64_t{index} + 1);
  list.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(atRate, 2 * list.size())));
}

// A list that grew at an estimated rate, cut to its exact size where the estimate left much room
// unused: the lists last as long as the namespace.
template <class T>
void trim(WorkVector<T>& list) {
  if (list.capacity() - list.size() <= list.size() / 16) return;
  WorkVector<T> exact(list.get_allocator());
  exact.reserve(list.size());
  exact.insert(exact.end(), list.begin(), list.end());
  list.swap(exact);
}

// Entry index, as name and read, which arrive as made, or the reason it fails.
// bound is the end of the entries that the current pass reads.
Status readEntry(ImageBytes image, const ByteView& rawData, std::uint32_t index,
                 std::uint32_t bound, TextSpan& name, Win7Entry& read, Win7Namespace& ns) {
  const std::uint64_t position =
      rawData.position() + kHeaderSize + std::uint64_t{kEntrySize} * index;
  // The entry count is tested without the header in front of the entries, so the last of them
  // may reach past the raw data: entries are taken from the image.
  const std::optional<Record<kEntrySize>> entry = ByteView(image).record<kEntrySize>(position);
  if (!entry) return Status::failure(Reason::kEntryOutOfRange, position);
  const MaybeSpan nameRead =
      rawData.string(entry->u32<kNameOffsetOffset>(), entry->u32<kNameLengthOffset>());
  if (!nameRead) return Status::failure(Reason::kNameOutOfRange, position + kNameOffsetOffset);
  const std::uint32_t valuesOffset = entry->u32<kValuesOffsetOffset>();
  const std::optional<ValueArrayHead> head = rawData.record<kValueArrayHeadSize>(valuesOffset);
  if (!head) return Status::failure(Reason::kValuesOutOfRange, position + kValuesOffsetOffset);
  const MaybeSpan host = rawData.string(head->u32<kValueEntriesOffset + kHostOffsetOffset>(),
                                        head->u32<kValueEntriesOffset + kHostLengthOffset>());
  if (!host) {
    return Status::failure(Reason::kHostOutOfRange,
                           head->position() + kValueEntriesOffset + kHostOffsetOffset);
  }
  read.host = *host;
  const std::uint32_t valueCount = head->u32<kValueCountOffset>();
  if (valueCount != 1 && valueCount != 2) {
    return Status::failure(Reason::kValueCountInvalid, head->position() + kValueCountOffset);
  }
  if (valueCount == 2) {
    if (const std::optional<ValueSpan> importer = importerValue(rawData, *head, valuesOffset)) {
      read.form = Win7Form::kImporterSpecific;
      makeRoomForOne(ns.importers, index, bound);
      read.detail = static_cast<std::uint32_t>(ns.importers.size());
      ns.importers.push_back(*importer);
    } else {
      read.form = Win7Form::kAlias;
      makeRoomForOne(ns.aliases, index, bound);
      read.detail = static_cast<std::uint32_t>(ns.aliases.size());
      // Field by field: an Alias made apart is stored in parts and loaded whole.
      Alias& alias = ns.aliases.emplace_back();
      alias.entry = index;
      alias.targetOffset = head->u32<kValueEntriesOffset + kRefNameOffsetOffset>();
      alias.targetField = static_cast<std::uint32_t>(head->position() + kValueEntriesOffset);
    }
  }
  name = *nameRead;
  return {};
}

// Entries [from, to) into ns.names and ns.entries, which hold them already; the first failure
// among them, if any.
Status readEntries(ImageBytes image, const ByteView& rawData, std::uint32_t from, std::uint32_t to,
                   Win7Namespace& ns) {
  for (std::uint32_t i = from; i < to; ++i) {
    if (const Status read = readEntry(image, rawData, i, to, ns.names[i], ns.entries[i], ns);
        !read) {
      return read;
    }
  }
  return {};
}

// Entries read before room is made for the rest.
constexpr std::uint32_t kFirstEntries = 1024;

}  // namespace

Expected<Win7Namespace> readWin7Namespace(ImageBytes image, const ByteView& rawData,
                                          const DecodeOptions& options) {
  Win7Namespace ns(options);
  ns.rawData = rawData;
  const std::optional<Record<kHeaderSize>> header = rawData.record<kHeaderSize>(0);
  if (!header) return Status::failure(Reason::kNamespaceTooShort, rawData.position());
  const std::uint32_t entryCount = header->u32<kEntryCountOffset>();
  // The product wraps modulo 2^32 as the format's readers compute it; the image test on each
  // entry keeps a wrapped count from reading outside the image.
  if (static_cast<std::uint32_t>(entryCount * kEntrySize) > rawData.size()) {
    return Status::failure(Reason::kEntryTableOutOfRange, rawData.position() + kEntryCountOffset);
  }
  // Only the entries that lie within the image can be read; however far a hostile count wrapped,
  // what is made for them stays in proportion to the module. The first entry beyond them fails,
  // after every failure of the entries before it.
  const std::uint64_t entriesAt = rawData.position() + kHeaderSize;
  const std::uint64_t inImage =
      entriesAt > image.size() ? 0 : (image.size() - entriesAt) / kEntrySize;
  const auto readable = static_cast<std::uint32_t>(std::min<std::uint64_t>(entryCount, inImage));
  // A module of the other layout, which is read as this one first, mostly fails within its first
  // entries, however many its first field counts: room for all of them is made after those.
  const std::uint32_t first = std::min(readable, kFirstEntries);
  ns.names.resize(first);
  ns.entries.resize(first);

  if (const Status read = readEntries(image, rawData, 0, first, ns); !read) return read;
  ns.names.resize(readable);
  ns.entries.resize(readable);
  if (const Status read = readEntries(image, rawData, first, readable, ns); !read) {
    return read;
  }
  if (readable < entryCount) {
    return Status::failure(Reason::kEntryOutOfRange,
                           entriesAt + std::uint64_t{kEntrySize} * readable);
  }
  trim(ns.importers);
  trim(ns.aliases);
  return ns;
}

}  // namespace apiset

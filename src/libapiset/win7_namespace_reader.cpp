#include "libapiset/win7_namespace_reader.h"

#include <algorithm>
#include <vector>

#include "libapiset/parallel_parts.h"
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

// What entries add beside their names and fields: the second values of the importer-specific
// ones and the aliases, to which their details point. A part's own cache line: the parts' lists
// grow on several threads at once.
struct alignas(64) EntryDetails {
  explicit EntryDetails(WorkMemory* memory)
      : importers(WorkAllocator<ValueSpan>(memory)), aliases(WorkAllocator<Alias>(memory)) {}
  WorkVector<ValueSpan> importers;
  Aliases aliases;
};

// Entry index, as name and read, which arrive as made, or the reason it fails.
Status readEntry(ImageBytes image, const ByteView& rawData, std::uint32_t index, TextSpan& name,
                 Win7Entry& read, EntryDetails& details) {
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
      read.detail = static_cast<std::uint32_t>(details.importers.size());
      details.importers.push_back(*importer);
    } else {
      read.form = Win7Form::kAlias;
      read.detail = static_cast<std::uint32_t>(details.aliases.size());
      // Field by field: an Alias made apart is stored in parts and loaded whole.
      Alias& alias = details.aliases.emplace_back();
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
                   Win7Namespace& ns, EntryDetails& details) {
  for (std::uint32_t i = from; i < to; ++i) {
    if (const Status read = readEntry(image, rawData, i, ns.names[i], ns.entries[i], details);
        !read) {
      return read;
    }
  }
  return {};
}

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
  ns.names.resize(readable);
  ns.entries.resize(readable);

  // One path for any number of threads: the entries in parts, one part on the caller alone, each
  // part writing its entries in place and gathering details of its own. The first failure in
  // table order is the first failure of the first part that fails, as reading in order finds it.
  const unsigned threads = readable >= kInPartsFrom ? threadsOf(options) : 1;
  const std::size_t parts = threads > 1 ? std::size_t{4} * threads : 1;
  const std::uint64_t perPart = readable / parts + 1;
  const auto firstOf = [&](std::size_t k) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(readable, k * perPart));
  };
  std::vector<EntryDetails> details(parts, EntryDetails(options.memory));
  std::vector<Status> statuses(parts);
  inParts(threads, parts, [&](std::size_t k, std::size_t) {
    statuses[k] = readEntries(image, rawData, firstOf(k), firstOf(k + 1), ns, details[k]);
  });
  for (const Status& status : statuses) {
    if (!status) return status;
  }
  if (readable < entryCount) {
    return Status::failure(Reason::kEntryOutOfRange,
                           entriesAt + std::uint64_t{kEntrySize} * readable);
  }

  // Details become places in the whole namespace's lists, each part's after those before it,
  // in room of their exact number, which lasts as long as the namespace.
  std::vector<std::uint32_t> importerBase(parts + 1, 0);
  std::vector<std::uint32_t> aliasBase(parts + 1, 0);
  for (std::size_t k = 0; k < parts; ++k) {
    importerBase[k + 1] = importerBase[k] + static_cast<std::uint32_t>(details[k].importers.size());
    aliasBase[k + 1] = aliasBase[k] + static_cast<std::uint32_t>(details[k].aliases.size());
  }
  ns.importers.reserve(importerBase[parts]);
  ns.aliases.reserve(aliasBase[parts]);
  for (EntryDetails& part : details) {
    ns.importers.insert(ns.importers.end(), part.importers.begin(), part.importers.end());
    ns.aliases.insert(ns.aliases.end(), part.aliases.begin(), part.aliases.end());
    part = EntryDetails(options.memory);
  }
  inParts(threads, parts, [&](std::size_t k, std::size_t) {
    if (importerBase[k] == 0 && aliasBase[k] == 0) return;
    for (std::uint32_t i = firstOf(k); i < firstOf(k + 1); ++i) {
      Win7Entry& entry = ns.entries[i];
      if (entry.form == Win7Form::kImporterSpecific) entry.detail += importerBase[k];
      if (entry.form == Win7Form::kAlias) entry.detail += aliasBase[k];
    }
  });
  return ns;
}

}  // namespace apiset

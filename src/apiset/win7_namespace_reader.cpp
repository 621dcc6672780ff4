#include "apiset/win7_namespace_reader.h"

#include <algorithm>

#include "apiset/schema_layout.h"

namespace apiset {

using namespace layout::win7;

namespace {

// Value entry 1 of a two-value array at valuesOffset, when it makes the entry importer-specific:
// value entry 0 names no importer, and value entry 1 names one, both its strings within the raw
// data. Nothing here fails: an entry that is not importer-specific is an alias.
std::optional<ValueSpan> importerValue(const ByteView& rawData, const ByteView& head,
                                       std::uint32_t valuesOffset) {
  if (head.field(kValueEntriesOffset + kRefNameLengthOffset) != 0) return std::nullopt;
  const std::optional<ByteView> value1 =
      rawData.slice(std::uint64_t{valuesOffset} + kValueArrayHeadSize, kValueEntrySize);
  if (!value1) return std::nullopt;
  const std::uint32_t importerLength = value1->field(kRefNameLengthOffset);
  if (importerLength == 0) return std::nullopt;
  const std::optional<TextSpan> importer =
      rawData.string(value1->field(kRefNameOffsetOffset), importerLength);
  const std::optional<TextSpan> host =
      rawData.string(value1->field(kHostOffsetOffset), value1->field(kHostLengthOffset));
  if (!importer || !host) return std::nullopt;
  return ValueSpan{*importer, *host};
}

// The entry at position, filed into ns, or the reason it fails.
Status readEntry(ImageBytes image, const ByteView& rawData, std::uint64_t position, Namespace& ns) {
  // The entry count is tested without the header in front of the entries, so the last of them
  // may reach past the raw data: entries are taken from the image.
  const std::optional<ByteView> entry = ByteView(image).slice(position, kEntrySize);
  if (!entry) return Status::failure(Reason::kEntryOutOfRange, position);
  Win7Entry read;
  const std::optional<TextSpan> name =
      rawData.string(entry->field(kNameOffsetOffset), entry->field(kNameLengthOffset));
  if (!name) return Status::failure(Reason::kNameOutOfRange, position + kNameOffsetOffset);
  const std::uint32_t valuesOffset = entry->field(kValuesOffsetOffset);
  const std::optional<ByteView> head = rawData.slice(valuesOffset, kValueArrayHeadSize);
  if (!head) return Status::failure(Reason::kValuesOutOfRange, position + kValuesOffsetOffset);
  const std::optional<TextSpan> host =
      rawData.string(head->field(kValueEntriesOffset + kHostOffsetOffset),
                     head->field(kValueEntriesOffset + kHostLengthOffset));
  if (!host) {
    return Status::failure(Reason::kHostOutOfRange,
                           head->position() + kValueEntriesOffset + kHostOffsetOffset);
  }
  read.host = *host;
  const std::uint32_t valueCount = head->field(kValueCountOffset);
  if (valueCount != 1 && valueCount != 2) {
    return Status::failure(Reason::kValueCountInvalid, head->position() + kValueCountOffset);
  }
  if (valueCount == 2) {
    if (const std::optional<ValueSpan> importer = importerValue(rawData, *head, valuesOffset)) {
      read.form = Win7Form::kImporterSpecific;
      read.detail = static_cast<std::uint32_t>(ns.win7Importers.size());
      ns.win7Importers.push_back(*importer);
    } else {
      read.form = Win7Form::kAlias;
      read.detail = static_cast<std::uint32_t>(ns.win7Aliases.size());
      ns.win7Aliases.push_back(
          Alias{static_cast<std::uint32_t>(ns.win7.size()),
                head->field(kValueEntriesOffset + kRefNameOffsetOffset),
                static_cast<std::uint32_t>(head->position() + kValueEntriesOffset)});
    }
  }
  ns.names.push_back(*name);
  ns.win7.push_back(read);
  return {};
}

}  // namespace

Status readWin7Namespace(ImageBytes image, const ByteView& rawData, Namespace& ns) {
  ns.layout = Layout::kWindows7;
  ns.rawData = rawData;
  if (rawData.size() < kHeaderSize) {
    return Status::failure(Reason::kNamespaceTooShort, rawData.position());
  }
  const std::uint32_t entryCount = rawData.field(kEntryCountOffset);
  // The product wraps modulo 2^32 as the format's readers compute it; the image test on each
  // entry keeps a wrapped count from reading outside the image.
  if (static_cast<std::uint32_t>(entryCount * kEntrySize) > rawData.size()) {
    return Status::failure(Reason::kEntryTableOutOfRange, rawData.position() + kEntryCountOffset);
  }
  // Room for the entries up front, but never more than the raw data could hold, however far a
  // hostile count wrapped: what is reserved stays in proportion to the module.
  const auto room =
      static_cast<std::size_t>(std::min<std::uint64_t>(entryCount, rawData.size() / kEntrySize));
  ns.names.reserve(room);
  ns.win7.reserve(room);
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    const std::uint64_t position = rawData.position() + kHeaderSize + std::uint64_t{kEntrySize} * i;
    if (const Status read = readEntry(image, rawData, position, ns); !read) return read;
  }
  // Their number is known only now: the room that growing them left over would last as long as
  // the namespace.
  ns.win7Aliases.shrink_to_fit();
  return {};
}

}  // namespace apiset

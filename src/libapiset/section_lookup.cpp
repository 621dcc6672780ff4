/*
 * Walks a PE image from the DOS header to a section's bytes. locateSectionTable computes where the
 * headers start, findSection scans them for a name, and sectionRawData turns the position found
 * into a view of the data. Failed reads become a Status with a reason and an image position.
 */
#include "libapiset/section_lookup.h"

#include "libapiset/schema_layout.h"

namespace apiset {

using namespace layout::pe;

Expected<SectionTable> locateSectionTable(ImageBytes image) {
  const ByteView file(image);
  const std::optional<std::uint32_t> lfanew = file.readU32(kLfanewOffset);
  if (!lfanew) return Status::failure(Reason::kPeHeaderOutOfRange, kLfanewOffset);
  // Widened before adding: in 32 bits, an e_lfanew of 0xFFFFFFFF plus 6 would wrap to 5.
  const std::uint64_t countField = std::uint64_t{*lfanew} + kNumberOfSectionsOffset;
  const std::uint64_t optionalSizeField = std::uint64_t{*lfanew} + kSizeOfOptionalHeaderOffset;
  const std::optional<std::uint16_t> sectionCount = file.readU16(countField);
  if (!sectionCount) return Status::failure(Reason::kPeHeaderOutOfRange, countField);
  const std::optional<std::uint16_t> optionalHeaderSize = file.readU16(optionalSizeField);
  if (!optionalHeaderSize) return Status::failure(Reason::kPeHeaderOutOfRange, optionalSizeField);
  SectionTable table;
  table.peHeader = *lfanew;
  table.optionalHeaderSize = *optionalHeaderSize;
  table.count = *sectionCount;
  // An e_lfanew of 128 and an optional header of 240 bytes give 128 + 24 + 240 = 392.
  table.position = std::uint64_t{*lfanew} + kSectionTableOffset + *optionalHeaderSize;
  return table;
}

Expected<std::uint32_t> findSection(ImageBytes image, std::string_view sectionName) {
  const ByteView file(image);
  const Expected<SectionTable> located = locateSectionTable(image);
  if (!located) return located.status();
  const std::uint64_t table = located->position;
  const std::uint16_t sectionCount = located->count;
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t at = table + std::uint64_t{kSectionHeaderSize} * i;
    // Only the compared bytes are sliced, so a header cut off behind them can still match and
    // fails later in sectionRawData.
    const std::optional<ByteView> name = file.slice(at, sectionName.size());
    // Later headers lie further still, so the first one past the end ends the search.
    if (!name) return Status::failure(Reason::kSectionHeaderOutOfRange, at);
    // The slice succeeded, so the cast loses nothing once the caller has bounded the image's size,
    // as namespaceData does.
    if (name->startsWith(sectionName)) return static_cast<std::uint32_t>(at);
  }
  return Status::failure(Reason::kSectionMissing, table);
}

Expected<ByteView> sectionRawData(ImageBytes image, std::uint32_t sectionHeader) {
  const ByteView file(image);
  const std::uint64_t sizeField = std::uint64_t{sectionHeader} + kSizeOfRawDataOffset;
  const std::uint64_t pointerField = std::uint64_t{sectionHeader} + kPointerToRawDataOffset;
  const std::optional<std::uint32_t> size = file.readU32(sizeField);
  if (!size) return Status::failure(Reason::kSectionHeaderOutOfRange, sizeField);
  const std::optional<std::uint32_t> pointer = file.readU32(pointerField);
  if (!pointer) return Status::failure(Reason::kSectionHeaderOutOfRange, pointerField);
  // A failure reports where the pointer field lies, not the pointer's value.
  const std::optional<ByteView> rawData = file.slice(*pointer, *size);
  if (!rawData) return Status::failure(Reason::kRawDataOutOfRange, pointerField);
  return *rawData;
}

}  // namespace apiset

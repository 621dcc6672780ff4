#include "apiset/section_lookup.h"

#include "apiset/schema_layout.h"

namespace apiset {

using namespace layout::pe;

Status findSection(ImageBytes image, std::string_view sectionName, std::uint32_t& header) {
  const ByteView file(image);
  std::uint32_t lfanew = 0;
  std::uint16_t sectionCount = 0;
  std::uint16_t optionalHeaderSize = 0;
  if (!file.readU32(kLfanewOffset, lfanew)) {
    return Status::failure(Reason::kPeHeaderOutOfRange, kLfanewOffset);
  }
  const std::uint64_t countField = std::uint64_t{lfanew} + kNumberOfSectionsOffset;
  const std::uint64_t optionalSizeField = std::uint64_t{lfanew} + kSizeOfOptionalHeaderOffset;
  if (!file.readU16(countField, sectionCount)) {
    return Status::failure(Reason::kPeHeaderOutOfRange, countField);
  }
  if (!file.readU16(optionalSizeField, optionalHeaderSize)) {
    return Status::failure(Reason::kPeHeaderOutOfRange, optionalSizeField);
  }
  const std::uint64_t table = std::uint64_t{lfanew} + kSectionTableOffset + optionalHeaderSize;
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t at = table + std::uint64_t{kSectionHeaderSize} * i;
    ByteView name(image);
    // Later headers lie further still, so the first one past the end ends the search.
    if (!file.slice(at, sectionName.size(), name)) {
      return Status::failure(Reason::kSectionHeaderOutOfRange, at);
    }
    if (name.startsWith(sectionName)) {
      header = static_cast<std::uint32_t>(at);
      return {};
    }
  }
  return Status::failure(Reason::kSectionMissing, table);
}

Status sectionRawData(ImageBytes image, std::uint32_t sectionHeader, ByteView& rawData) {
  const ByteView file(image);
  std::uint32_t size = 0;
  std::uint32_t pointer = 0;
  const std::uint64_t sizeField = std::uint64_t{sectionHeader} + kSizeOfRawDataOffset;
  const std::uint64_t pointerField = std::uint64_t{sectionHeader} + kPointerToRawDataOffset;
  if (!file.readU32(sizeField, size)) {
    return Status::failure(Reason::kSectionHeaderOutOfRange, sizeField);
  }
  if (!file.readU32(pointerField, pointer)) {
    return Status::failure(Reason::kSectionHeaderOutOfRange, pointerField);
  }
  if (!file.slice(pointer, size, rawData)) {
    return Status::failure(Reason::kRawDataOutOfRange, pointerField);
  }
  return {};
}

}  // namespace apiset

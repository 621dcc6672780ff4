#include "apiset/section_lookup.h"

#include "apiset/schema_layout.h"

namespace apiset {

using namespace layout::pe;

bool findSection(const SchemaImage& image, std::string_view sectionName, std::uint32_t& header) {
  const ByteView file(image);
  std::uint32_t lfanew = 0;
  std::uint16_t sectionCount = 0;
  std::uint16_t optionalHeaderSize = 0;
  if (!file.readU32(kLfanew, lfanew) ||
      !file.readU16(std::uint64_t{lfanew} + kNumberOfSections, sectionCount) ||
      !file.readU16(std::uint64_t{lfanew} + kSizeOfOptionalHeader, optionalHeaderSize)) {
    return false;
  }
  const std::uint64_t table = std::uint64_t{lfanew} + kSectionTable + optionalHeaderSize;
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    ByteView name(image);
    // Later headers lie further still, so the first one past the end ends the search.
    if (!file.slice(table + std::uint64_t{kSectionHeaderSize} * i, sectionName.size(), name)) {
      return false;
    }
    if (name.startsWith(sectionName)) {
      header = static_cast<std::uint32_t>(name.position());
      return true;
    }
  }
  return false;
}

bool sectionRawData(const SchemaImage& image, std::uint32_t sectionHeader, ByteView& rawData) {
  const ByteView file(image);
  std::uint32_t size = 0;
  std::uint32_t pointer = 0;
  return file.readU32(std::uint64_t{sectionHeader} + kSizeOfRawData, size) &&
         file.readU32(std::uint64_t{sectionHeader} + kPointerToRawData, pointer) &&
         file.slice(pointer, size, rawData);
}

}  // namespace apiset

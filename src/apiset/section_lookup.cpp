#include "section_lookup.h"

#include "image_reader.h"

namespace apiset {

namespace {
constexpr std::uint64_t kLfanewPosition = 60;
constexpr std::uint64_t kNumberOfSections = 6;       // from the PE signature
constexpr std::uint64_t kSizeOfOptionalHeader = 20;  // from the PE signature
constexpr std::uint64_t kSectionTable = 24;          // signature and COFF file header
constexpr std::uint64_t kSectionHeaderSize = 40;
}  // namespace

bool findSection(const SchemaImage& image, std::string_view sectionName, std::uint32_t& header) {
  std::uint32_t lfanew = 0;
  std::uint16_t sectionCount = 0;
  std::uint16_t optionalHeaderSize = 0;
  if (!readU32(image, kLfanewPosition, lfanew) ||
      !readU16(image, lfanew + kNumberOfSections, sectionCount) ||
      !readU16(image, lfanew + kSizeOfOptionalHeader, optionalHeaderSize)) {
    return false;
  }
  const std::uint64_t table = lfanew + kSectionTable + optionalHeaderSize;
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t position = table + kSectionHeaderSize * i;
    // Later headers lie further still, so the first one past the end ends the search.
    if (!inImage(image, position, sectionName.size())) return false;
    if (bytesEqual(image, position, sectionName)) {
      header = static_cast<std::uint32_t>(position);
      return true;
    }
  }
  return false;
}

}  // namespace apiset

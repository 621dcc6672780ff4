#pragma once

#include <cstdint>
#include <string_view>

#include "apiset/expected.h"
#include "libapiset/apiset_types.h"
#include "libapiset/image_reader.h"

namespace apiset {

// Where the section table of a PE image lies, as its file header gives it.
struct SectionTable {
  std::uint32_t peHeader = 0;  // e_lfanew: the PE signature's position
  std::uint16_t optionalHeaderSize = 0;
  std::uint16_t count = 0;     // NumberOfSections
  std::uint64_t position = 0;  // of the first section header; may lie past the end
};

// Reads e_lfanew, NumberOfSections and SizeOfOptionalHeader. Fails when one lies past the end.
Expected<SectionTable> locateSectionTable(ImageBytes image);

// Finds the first section header of the PE image whose name field begins with the bytes of
// sectionName (1 to 8 bytes, compared as raw bytes): the position of its 40-byte header within the
// image. Fails when no header matches, and when the headers that lead to one would have to be
// read past the end of the image.
Expected<std::uint32_t> findSection(ImageBytes image, std::string_view sectionName);

// The raw data of the section whose header lies at sectionHeader: SizeOfRawData bytes from
// PointerToRawData. Fails when the header's fields or the raw data do not lie within the image.
Expected<ByteView> sectionRawData(ImageBytes image, std::uint32_t sectionHeader);

}  // namespace apiset

#pragma once

#include <cstdint>
#include <string_view>

#include "libapiset/apiset_types.h"
#include "apiset/expected.h"
#include "libapiset/image_reader.h"

namespace apiset {

// Finds the first section header of the PE image whose name field begins with the bytes of
// sectionName (1 to 8 bytes, compared as raw bytes): the position of its 40-byte header within the
// image. Fails when no header matches, and when the headers that lead to one would have to be
// read past the end of the image.
Expected<std::uint32_t> findSection(ImageBytes image, std::string_view sectionName);

// The raw data of the section whose header lies at sectionHeader: SizeOfRawData bytes from
// PointerToRawData. Fails when the header's fields or the raw data do not lie within the image.
Expected<ByteView> sectionRawData(ImageBytes image, std::uint32_t sectionHeader);

}  // namespace apiset

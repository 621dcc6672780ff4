#pragma once

#include <cstdint>
#include <string_view>

#include "apiset_types.h"

namespace apiset {

// Finds the first section header of the PE image whose name field begins with the bytes of
// sectionName (1 to 8 bytes, compared as raw bytes). On success header is the position of the
// 40-byte header within the image. False when no header matches, and when the headers that lead
// to one would have to be read past the end of the image.
bool findSection(const SchemaImage& image, std::string_view sectionName, std::uint32_t& header);

}  // namespace apiset

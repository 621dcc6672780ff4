#pragma once

#include <cstdint>

#include "apiset/apiset_types.h"

namespace apiset {

// The namespace's first 32-bit field, which the layout of Windows 10 and 11 holds its version in.
// False when the section's raw data does not lie within the image or is shorter than the field.
bool readNamespaceVersion(const SchemaImage& image, std::uint32_t sectionHeader,
                          std::uint32_t& version);

// Decodes the namespace of Windows 10 and 11 in the raw data of the section whose header lies at
// sectionHeader, whatever its version field holds. Gives each distinct name an entry in names
// with the host of the first API set of that name: the string of its value entry 0, or an empty
// one when it has no values. The layout has no references between API sets, so every name gets
// a host. False at the first extent (raw data, header, entry table, name, value array, host) that
// does not lie within the raw data; names is then of no use.
bool decodeWin10Namespace(const SchemaImage& image, std::uint32_t sectionHeader,
                          NameRecords& names);

}  // namespace apiset

#pragma once

#include <cstdint>

#include "apiset/apiset_types.h"

namespace apiset {

// First pass over the namespace of Windows 7 and 8 in the raw data of the section whose header
// lies at sectionHeader. Gives each distinct name an entry in names, files every API set's name
// offset in index when the namespace has an alias to look one up, gives every single-value API
// set's name its host unless it has one, and queues every alias (an API set with two values), in
// table order. Stops with false at the first offset or length outside the raw data, at a value
// count other than 1 or 2, and at an entry that does not lie within the image; what was filed
// before stays filed.
bool decodeNamespace(const SchemaImage& image, std::uint32_t sectionHeader, NameRecords& names,
                     NameOffsetIndex& index, DeferredQueue& queue);

}  // namespace apiset

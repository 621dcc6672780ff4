#pragma once

#include "apiset_types.h"
#include "directory_queries.h"

namespace apiset {

// Empties map and fills it from the system's apisetschema.dll. True with an empty map when the
// module exists nowhere; false when it cannot be read or decoded, with map left empty. Filesystem
// errors other than "not found" propagate as exceptions.
bool loadApiSetMap(ApiSetMap& map, DirectoryQueries& queries);

// The stages after reading: section lookup, namespace decoding and alias resolution in the layout
// of Windows 7 and 8, or, when that fails on a namespace whose first field is 6, decoding in the
// layout of Windows 10 and 11; then the copy of the table out of the image. Only a table that
// loaded in full is copied into map.
bool decodeSchemaImage(const SchemaImage& image, ApiSetMap& map);

}  // namespace apiset

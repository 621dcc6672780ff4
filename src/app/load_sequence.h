#pragma once

#include <vector>

#include "apiset_types.h"
#include "directory_queries.h"

namespace apiset {

// Empties table and fills it from the system's apisetschema.dll. True with no lines when the
// module exists nowhere; false when it cannot be read or decoded, with no lines. Filesystem
// errors other than "not found" propagate as exceptions.
bool loadApiSetTable(ApiSetTable& table, DirectoryQueries& queries);

// The stages after reading: section lookup, namespace decoding and alias resolution in the layout
// of Windows 7 and 8, or, when that fails on a namespace whose first field is 6, decoding in the
// layout of Windows 10 and 11; then putting the table in order. Only a table that loaded in full
// gives lines; on failure lines is empty.
bool decodeSchemaImage(const SchemaImage& image, std::vector<TableLine>& lines);

}  // namespace apiset

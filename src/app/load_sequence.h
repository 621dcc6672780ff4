#pragma once

#include "apiset/apiset_types.h"
#include "schema_file/directory_queries.h"

namespace apiset {

// Empties table and fills it from the system's apisetschema.dll. True with no lines when the
// module exists nowhere; false when it cannot be read or decoded, with no lines. Filesystem
// errors other than "not found" propagate as exceptions.
bool loadApiSetTable(ApiSetTable& table, DirectoryQueries& queries);

}  // namespace apiset

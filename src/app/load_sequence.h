#pragma once

#include <vector>

#include "apiset/schema.h"
#include "app/large_page_image.h"
#include "schema_file/directory_queries.h"

namespace apiset {

// The loaded table: the schema image, and a line per API set in code-unit order of the names,
// whose strings lie in that image. Nothing is copied out of the image before it is written.
struct ApiSetTable {
  LargePageImage image;
  Table lines;
};

// The table of the system's apisetschema.dll, decoded in the program's work memory
// (MappedWorkMemory): no lines when the module exists nowhere;
// the failure when it cannot be read whole (kModuleUnreadable) or decoded. Filesystem errors
// other than "not found" propagate as exceptions.
Expected<ApiSetTable> loadApiSetTable(DirectoryQueries& queries);

}  // namespace apiset

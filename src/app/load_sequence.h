#pragma once

#include <vector>

#include "schema_file/schema_image.h"
#include "apiset/schema.h"
#include "schema_file/directory_queries.h"

namespace apiset {

// The loaded table: the schema image, and a line per API set in code-unit order of the names,
// whose strings lie in that image. Nothing is copied out of the image before it is written.
struct ApiSetTable {
  SchemaImage image;
  Table lines;
};

// True while the schema image is being read: the native program gives the image's block, and
// only it, large pages (src/app/large_blocks.cpp).
bool readingSchemaImage();

// Empties table and fills it from the system's apisetschema.dll. True with no lines when the
// module exists nowhere; false when it cannot be read or decoded, with no lines. Filesystem
// errors other than "not found" propagate as exceptions.
bool loadApiSetTable(ApiSetTable& table, DirectoryQueries& queries);

}  // namespace apiset

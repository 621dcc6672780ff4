#pragma once

#include "apiset_types.h"

namespace apiset {

// Copies every name of names that has a host, with that host, out of the image into map. The
// names are distinct, so each is inserted once; a name already in map keeps its host. False at
// the first name or host that does not lie within the image; what was copied before stays.
bool assembleApiSetMap(const SchemaImage& image, const NameTable& names, ApiSetMap& map);

}  // namespace apiset

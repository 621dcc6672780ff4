#pragma once

#include <vector>

#include "apiset/apiset_types.h"

namespace apiset {

// The front door of decoding, the stages after reading: section lookup, then namespace decoding
// and alias resolution in the layout of Windows 7 and 8, or, when that fails on a namespace whose
// first field is 6, decoding in the layout of Windows 10 and 11; then putting the table in order.
// Only a table that loaded in full gives lines; on failure lines is empty.
bool decodeSchemaImage(const SchemaImage& image, std::vector<TableLine>& lines);

}  // namespace apiset

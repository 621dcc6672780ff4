#pragma once

#include <vector>

#include "apiset/apiset_types.h"

namespace apiset {

// The names of names that have a host, each with that host, as lines in code-unit order of the
// names, left where they lie in the image: each name goes to the place its order gives, so
// nothing is compared. The orders are those of one identifyNames call, distinct and below the
// table's size. False when they are not, or when a name or host does not lie within the image;
// lines is then left empty.
bool assembleTable(ImageBytes image, const NameRecords& names, std::vector<TableLine>& lines);

}  // namespace apiset

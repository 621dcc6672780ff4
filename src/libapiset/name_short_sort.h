#pragma once

#include <cstdint>
#include <vector>

#include "apiset/options.h"
#include "libapiset/apiset_types.h"
#include "libapiset/work_memory.h"

namespace apiset {

// Sorts indices into the code-unit order of the names they give, reading the units where they
// lie; sameAsBefore[k] tells whether indices[k] names what indices[k - 1] does. Every name must
// lie within the image. Costs O(m log m) comparisons for m names, each reading the units that
// the two names share. Its arrays come from options.memory.
void sortByUnits(ImageBytes image, ListView<TextSpan> names, WorkVector<std::uint32_t>& indices,
                 WorkVector<bool>& sameAsBefore, const DecodeOptions& options);

}  // namespace apiset

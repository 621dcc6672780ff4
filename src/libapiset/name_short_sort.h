#pragma once

#include <cstdint>
#include <vector>

#include "libapiset/apiset_types.h"

namespace apiset {

// Sorts indices into the code-unit order of the names they give, reading the units where they
// lie; sameAsBefore[k] tells whether indices[k] names what indices[k - 1] does. Every name must
// lie within the image. Costs O(m log m) comparisons for m names, each reading the units that
// the two names share.
void sortByUnits(ImageBytes image, const std::vector<TextSpan>& names,
                 std::vector<std::uint32_t>& indices, std::vector<bool>& sameAsBefore);

}  // namespace apiset

#pragma once

#include <cstdint>
#include <vector>

#include "libapiset/apiset_types.h"

namespace apiset {

// Order keys of the names at the indices longNames, keys[k] for names[longNames[k]]: they
// compare as the names do in code-unit order, and are equal exactly when the names are. Every
// name must lie within the image and hold at least one code unit. Costs O(n log n) for the n code
// units that the names cover, however much the names overlap.
std::vector<std::uint64_t> longNameKeys(ImageBytes image, ListView<TextSpan> names,
                                        ListView<std::uint32_t> longNames);

}  // namespace apiset

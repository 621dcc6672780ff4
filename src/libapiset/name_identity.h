#pragma once

#include <cstdint>
#include <vector>

#include "apiset/expected.h"
#include "apiset/options.h"
#include "libapiset/apiset_types.h"

namespace apiset {

// Names shorter than this are compared code unit by code unit, which costs at most this much per
// name. Longer ones, which can overlap one another without limit, are compared through ranks of
// the text under them, whose cost follows the text and not the sum of the names' lengths.
constexpr std::uint32_t kDirectNameUnits = 64;

// Names told apart: ids[i] is names[i]'s, and records[id] that name's record.
struct IdentifiedNames {
  std::vector<NameId> ids;
  NameRecords records;
};

// Gives every name the id of its content: ids[i] for names[i], equal exactly when the code units
// are. Each content met for the first time, in the order of names, gets the next id (from 0) and
// a record without a host, whose order is its place in code-unit order among the contents of
// names (0 for the first). Names shorter than comparedDirectlyBelow units are compared unit by
// unit, longer ones through ranks; moving that line changes neither ids nor orders, only the
// cost. Fails (kNameOutOfRange, at its position) when a name does not lie within the image.
// Costs O(m log m) comparisons of fewer than comparedDirectlyBelow code units for m names, and
// O(n log n) for the n code units that the long names cover. The work arrays and the records come
// from options.memory.
Expected<IdentifiedNames> identifyNames(ImageBytes image, ListView<TextSpan> names,
                                        std::uint32_t comparedDirectlyBelow = kDirectNameUnits,
                                        const DecodeOptions& options = DecodeOptions{});

}  // namespace apiset

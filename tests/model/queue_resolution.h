#pragma once

#include "apiset_types.h"

namespace apiset::model {

// The resolution queue run literally, turn by turn: the reference that the program's resolution
// must agree with in its result and in the map it leaves, on success and on failure. Costs one
// sweep of the queue per link of the longest chain queued in the unlucky order.
bool resolveDeferredByQueue(const NameOffsetIndex& index, DeferredQueue& queue, ApiSetMap& map);

}  // namespace apiset::model

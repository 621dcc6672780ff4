#pragma once

#include "apiset/apiset_types.h"

namespace apiset {

// Gives every queued two-value API set's name the host of the API set that its referenced name
// offset names, with the result, and the hosts left on failure, of taking entries from the front
// and putting back, at the end, those whose referenced name has no host yet. A name keeps the
// first host it receives. False at the first referenced offset that the index lacks, and when
// every entry left in the queue waits for a name that no entry can give a host any more (a cycle
// of references). Empties the queue. Every id in index and queue is one of names.
bool resolveDeferred(const NameOffsetIndex& index, DeferredQueue& queue, NameRecords& names);

}  // namespace apiset

#pragma once

#include "apiset/alias_index.h"
#include "apiset/apiset_types.h"
#include "apiset/status.h"

namespace apiset {

// Gives every queued two-value API set's name the host of the API set that its referenced name
// offset names, with the result, and the hosts left on failure, of taking entries from the front
// and putting back, at the end, those whose referenced name has no host yet. A name keeps the
// first host it receives. Fails at the first referenced offset that the index lacks
// (kReferenceMissing), and when every entry left in the queue waits for a name that no entry can
// give a host any more (kReferenceCycle, at the first such entry in table order); the offset is
// the entry's refField. Empties the queue. Every id in index and queue is one of names.
Status resolveDeferred(const NameOffsetIndex& index, DeferredEntries& queue, NameRecords& names);

}  // namespace apiset

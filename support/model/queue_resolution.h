#pragma once

#include <optional>
#include <vector>

#include "libapiset/alias_resolution.h"
#include "libapiset/apiset_types.h"
#include "apiset/status.h"

namespace apiset::model {

// Ids for an index whose records are the names themselves: record k is name k.
inline std::vector<NameId> ownIds(const NameRecords& names) {
  std::vector<NameId> ids(names.size());
  for (std::size_t k = 0; k < ids.size(); ++k) ids[k] = static_cast<NameId>(k);
  return ids;
}

// The resolution queue run literally, turn by turn: the reference that the program's resolution
// must agree with in its result and in the hosts it leaves, on success and on failure. Costs one
// sweep of the queue per link of the longest chain queued in the unlucky order. The reason of a
// failure is kAliasTargetMissing for an offset that the index lacks and kAliasCycle for a
// queue that stalls. Its entries are their own names, as with ownIds: alias.entry is a name id.
Reason resolveAliasesByQueue(const NameOffsetIndex& index, const Aliases& aliases,
                             NameRecords& names);

// Strings compared by where they lie and how long they are: resolution never reads the image, so
// a host is the very string it was copied from or a different one.
bool sameString(const TextSpan& a, const TextSpan& b);
bool sameHost(const MaybeSpan& a, const MaybeSpan& b);

// The same names, id for id, each with the same host or none.
bool sameNames(const NameRecords& a, const NameRecords& b);

}  // namespace apiset::model

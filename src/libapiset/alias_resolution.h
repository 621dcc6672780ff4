#pragma once

#include <cstdint>
#include <vector>

#include "apiset/expected.h"
#include "apiset/status.h"
#include "libapiset/apiset_types.h"
#include "libapiset/name_offset_index.h"
#include "libapiset/namespace.h"

namespace apiset {

// Gives every alias's name (ids[alias.entry]) the host of the API set that its target offset
// names, with the result of taking aliases from the front of a queue and putting back, at the
// end, those whose target has no host yet. A name keeps the first host it receives. Fails at the
// first target offset that the index lacks (kAliasTargetMissing), and when every alias left in the
// queue waits for a name that no alias can give a host any more (kAliasCycle, at the first such
// alias in table order); the offset is the alias's targetField. index gives the entry first
// recorded at each offset, whose name is ids[entry]; it is taken, and freed once every target is
// found, before resolution needs memory of its own. Gives targets: targets[k] is the entry that
// aliases[k] refers to. Every id in ids is one of names. On failure names keeps the hosts given
// until then.
Expected<std::vector<std::uint32_t>> resolveAliases(NameOffsetIndex index,
                                                    const std::vector<NameId>& ids,
                                                    const Aliases& aliases, NameRecords& names);

}  // namespace apiset

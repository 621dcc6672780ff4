#pragma once

#include <vector>

#include "apiset/apiset_types.h"
#include "apiset/namespace.h"
#include "apiset/status.h"

namespace apiset {

// The distinct names of a namespace of Windows 7 and 8, each with its host: names told apart
// (identifyNames), every entry with a host of its own (one value, or importer-specific: value
// entry 0's) giving it to its name in table order, the first host of a name kept, then the aliases
// resolved (resolveAliases). ids[i] is entry i's name; aliasTargets[k] is the entry that the k-th
// alias in table order refers to, the first at the offset it names. Fails as resolution fails.
Status win7TableNames(ImageBytes image, const Namespace& ns, NameRecords& names,
                      std::vector<NameId>& ids, std::vector<std::uint32_t>& aliasTargets);

// The distinct names of a namespace of Windows 10 and 11, each with the host of the first entry of
// that name; there are no aliases, so every name has one and nothing fails.
void win10TableNames(ImageBytes image, const Namespace& ns, NameRecords& names);

}  // namespace apiset

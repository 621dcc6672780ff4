#pragma once

#include <cstdint>
#include <vector>

#include "apiset/options.h"
#include "apiset/status.h"
#include "libapiset/apiset_types.h"
#include "libapiset/namespace.h"

namespace apiset {

// The distinct names of a namespace in either layout, each with its host: names told apart
// (identifyNames), every entry with a host of its own giving it to its name in table order (in
// the layout of Windows 10 and 11 every entry, its value entry 0's host or an empty one; in that of
// Windows 7 and 8 one with one value, or importer-specific: value entry 0's), the first host of a
// name kept, then the aliases resolved (resolveAliases). ids[i] is entry i's name; aliasTargets[k]
// is the entry that the k-th alias in table order refers to, the first at the offset it names.
// For Decode::kTable, ns keeps only its names, aliases and header fields. Fails as resolution
// fails; nothing else can fail. Work memory and threads come from options, as identifyNames
// takes them.
Status tableNames(ImageBytes image, Namespace& ns, Decode purpose, NameRecords& names,
                  std::vector<NameId>& ids, std::vector<std::uint32_t>& aliasTargets,
                  const DecodeOptions& options = DecodeOptions{});

}  // namespace apiset

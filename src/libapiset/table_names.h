#pragma once

#include <cstdint>
#include <vector>

#include "apiset/expected.h"
#include "apiset/options.h"
#include "libapiset/apiset_types.h"
#include "libapiset/namespace.h"

namespace apiset {

// The distinct names of a namespace, each with its host, as the table gives them.
struct NameTable {
  DecodeOptions options;  // the namespace's, for what is made of the names
  NameRecords names;
  std::vector<NameId> ids;  // entry i's name
  // The entry whose own host each name took, kNoGiver for a name whose host came from an alias:
  // the entry whose importer-specific hosts go with that host.
  std::vector<std::uint32_t> givers;
  // Windows 7 and 8: the entry that the k-th alias in table order refers to, the first at the
  // offset it names.
  std::vector<std::uint32_t> aliasTargets;
};

constexpr std::uint32_t kNoGiver = 0xFFFFFFFF;

// The names told apart (identifyNames), every entry with a host of its own giving it to its name
// in table order (in the layout of Windows 10 and 11 every entry, its value entry 0's host or an
// empty one; in that of Windows 7 and 8 one with one value, or importer-specific: value entry
// 0's), the first host of a name kept, then the aliases resolved (resolveAliases). Fails as
// resolution fails; nothing else can fail. The namespace's options give the work memory.
//
// A namespace handed over whole is the caller's no more: its entries are freed as soon as their
// hosts are taken, so that telling names apart and resolving aliases work beside the names and
// their hosts alone.
Expected<NameTable> tableNames(ImageBytes image, const Win7Namespace& ns);
Expected<NameTable> tableNames(ImageBytes image, Win7Namespace&& ns);
NameTable tableNames(ImageBytes image, const Win10Namespace& ns);
NameTable tableNames(ImageBytes image, Win10Namespace&& ns);

}  // namespace apiset

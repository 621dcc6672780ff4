#pragma once

#include <vector>

#include "libapiset/apiset_types.h"
#include "libapiset/namespace.h"
#include "apiset/status.h"

namespace apiset {

// A schema image decoded: its namespace as read, and its names told apart with their hosts
// (tableNames) in the layout of Windows 7 and 8, since whether the image decodes in that layout
// depends on its aliases, and in either layout when the table is what is wanted.
struct DecodedNamespace {
  Namespace ns;
  NameRecords names;
  std::vector<NameId> ids;                  // entry i's name, where names were told apart
  std::vector<std::uint32_t> givers;        // the entry whose own host each name took
  std::vector<std::uint32_t> aliasTargets;  // Windows 7 and 8: the entry each alias refers to
};

// The front door of decoding: section lookup, then the namespace read and its aliases resolved in
// the layout of Windows 7 and 8, or, when that fails on a namespace whose first field is 6, read
// in the layout of Windows 10 and 11. The failure is that of the layout of Windows 10 and 11 when
// the first field is 6, and that of Windows 7 and 8 otherwise.
Status decodeNamespace(ImageBytes image, DecodedNamespace& decoded,
                       Decode purpose = Decode::kSchema);

}  // namespace apiset

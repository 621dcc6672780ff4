#pragma once

#include <vector>

#include "apiset/options.h"
#include "apiset/status.h"
#include "libapiset/apiset_types.h"
#include "libapiset/namespace.h"

namespace apiset {

// A schema image decoded: its namespace as read, and its names told apart with their hosts
// (tableNames) in the layout of Windows 7 and 8, since whether the image decodes in that layout
// depends on its aliases, and in either layout when the table is what is wanted.
struct DecodedNamespace {
  DecodedNamespace() = default;
  // Its namespace and names in memory, a call's work memory (null: operator new).
  explicit DecodedNamespace(WorkMemory* memory)
      : ns(memory), names(WorkAllocator<NameRecord>(memory)) {}

  Namespace ns;
  NameRecords names;
  std::vector<NameId> ids;                  // entry i's name, where names were told apart
  std::vector<std::uint32_t> aliasTargets;  // Windows 7 and 8: the entry each alias refers to
};

// The front door of decoding: section lookup, then the namespace read and its aliases resolved in
// the layout of Windows 7 and 8, or, when that fails on a namespace whose first field is 6, read
// in the layout of Windows 10 and 11. The failure is that of the layout of Windows 10 and 11 when
// the first field is 6, and that of Windows 7 and 8 otherwise.
// Its work arrays come from options.memory, and a large table is decoded on up to
// options.threads threads, to the same outcome.
Status decodeNamespace(ImageBytes image, DecodedNamespace& decoded,
                       Decode purpose = Decode::kSchema,
                       const DecodeOptions& options = DecodeOptions{});

}  // namespace apiset

#pragma once

#include <cstdint>
#include <vector>

#include "apiset/apiset_types.h"
#include "apiset/image_reader.h"
#include "apiset/schema.h"
#include "apiset/status.h"

namespace apiset {

// A namespace decoded, before its table is put in order.
struct DecodedNamespace {
  Layout layout = Layout::kWindows7;
  std::uint32_t version = 0;  // the namespace's first field
  ByteView rawData;           // the section's raw data
  NameRecords names;
};

// The front door of decoding, the stages after reading: section lookup, then namespace decoding
// and alias resolution in the layout of Windows 7 and 8, or, when that fails on a namespace whose
// first field is 6, decoding in the layout of Windows 10 and 11. The failure is that of the
// layout of Windows 10 and 11 when the first field is 6, and that of Windows 7 and 8 otherwise.
// Without names, a namespace of Windows 10 and 11 is only tested, as telling its names apart can
// fail no test: decoded.names is then empty.
enum class Win10Names : bool { kSkipped, kToldApart };
Status decodeNamespace(ImageBytes image, DecodedNamespace& decoded,
                       Win10Names win10Names = Win10Names::kToldApart);

// decodeNamespace, then the table put in order. Only a table that loaded in full gives lines; on
// failure lines is empty.
Status decodeSchemaImage(ImageBytes image, std::vector<TableLine>& lines);

}  // namespace apiset
